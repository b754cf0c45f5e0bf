// SPDX-License-Identifier: MIT
#include "results/CompareRows.h"

#include "results/TextBytes.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace mff {

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int compareIntegers(const Int64Reading& a, const Int64Reading& b)
{
    if (!a.whole && !b.whole)
        return 0;
    if (a.value < b.value)
        return 1;
    return a.value == b.value ? 0 : -1;
}

} // namespace

Int64Reading readInt64(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }

    // The magnitude is gathered unsigned: decimal up to 2^63 for a negative
    // value (INT64_MIN) and 2^63 - 1 otherwise; hexadecimal up to 16 digits,
    // the 64 bits of a two's complement value as the notation usually means.
    const std::uint64_t limit = base == 16 ? std::numeric_limits<std::uint64_t>::max()
                                : negative ? std::uint64_t(1) << 63
                                           : std::uint64_t(std::numeric_limits<std::int64_t>::max());
    std::uint64_t magnitude = 0;
    std::size_t digits = 0;
    bool overflow = false;
    for (; i < text.size(); ++i) {
        const int d = base == 16 ? hexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (d < 0)
            break;
        if (magnitude > (limit - static_cast<std::uint64_t>(d)) / static_cast<std::uint64_t>(base)) {
            overflow = true;
            break;
        }
        magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
        ++digits;
    }
    Int64Reading reading;
    // Unsigned negation and the conversion keep INT64_MIN and hexadecimal
    // values with the top bit set exact.
    reading.value = static_cast<std::int64_t>(negative ? (~magnitude + 1) : magnitude);
    reading.whole = digits > 0 && !overflow && i == text.size();
    return reading;
}

SortState::SortState(int columns, const QLocale& locale)
    : ReverseSort(static_cast<std::size_t>(columns), false), m_collator(locale)
{
    m_collator.setCaseSensitivity(Qt::CaseSensitive);
}

void SortState::toggleReverse(int column)
{
    if (column >= 0 && static_cast<std::size_t>(column) < ReverseSort.size())
        ReverseSort[static_cast<std::size_t>(column)] = !ReverseSort[static_cast<std::size_t>(column)];
}

bool SortState::reversed(int subIndex) const
{
    const int column = subIndex + 1;
    return column >= 0 && static_cast<std::size_t>(column) < ReverseSort.size() &&
           ReverseSort[static_cast<std::size_t>(column)];
}

int CompareRows(const std::string& text1, const std::string& text2, int subIndex, const SortState& state)
{
    int result = 0;
    if (state.SortMode == CompareMode::Text) {
        const int c = state.collator().compare(textFromBytes(text1), textFromBytes(text2));
        result = c < 0 ? -1 : (c > 0 ? 1 : 0);
    } else {
        result = compareIntegers(readInt64(text1), readInt64(text2));
    }
    return state.reversed(subIndex) ? -result : result;
}

std::vector<int> sortedOrder(const std::vector<const std::string*>& texts, int subIndex, const SortState& state)
{
    std::vector<int> order(texts.size());
    std::iota(order.begin(), order.end(), 0);
    const int sign = state.reversed(subIndex) ? -1 : 1;
    if (state.SortMode == CompareMode::Text) {
        std::vector<QCollatorSortKey> keys;
        keys.reserve(texts.size());
        for (const std::string* text : texts)
            keys.push_back(state.collator().sortKey(textFromBytes(*text)));
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const int c = keys[static_cast<std::size_t>(a)].compare(keys[static_cast<std::size_t>(b)]);
            return sign * (c < 0 ? -1 : (c > 0 ? 1 : 0)) < 0;
        });
    } else {
        std::vector<Int64Reading> values;
        values.reserve(texts.size());
        for (const std::string* text : texts)
            values.push_back(readInt64(*text));
        // Texts that are not whole integers compare equal to one another but
        // by value with whole ones: a mixture of such texts with values
        // other than 0 has no strict ordering and comes out in some order.
        // Size texts are whole or empty (value 0), where the order is strict.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return sign * compareIntegers(values[static_cast<std::size_t>(a)], values[static_cast<std::size_t>(b)]) < 0;
        });
    }
    return order;
}

} // namespace mff
