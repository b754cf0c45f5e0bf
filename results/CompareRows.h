// SPDX-License-Identifier: MIT
#pragma once

// CompareRows, the row comparison of the sortable lists, with the sort state
// each list keeps for the whole program run: the mode (Text or Integer) and
// one ReverseSort flag per column, toggled by every click on that column.

#include <QCollator>
#include <QLocale>
#include <cstdint>
#include <string>
#include <vector>

namespace mff {

enum class CompareMode
{
    // Locale-aware and case-sensitive.
    Text,
    // Signed 64-bit values, larger first.
    Integer,
};

// A text read as a signed 64-bit integer. whole: after optional leading
// blanks and an optional sign, the rest is a non-empty run of digits that
// fits in 64 bits ("$", "x" or "0x" introduce hexadecimal digits). A text
// that is not whole takes the value of the sign and digits it begins with, 0
// when there are none; digits past the 64-bit range are left out.
struct Int64Reading
{
    std::int64_t value = 0;
    bool whole = false;
};
Int64Reading readInt64(const std::string& text);

class SortState
{
public:
    explicit SortState(int columns, const QLocale& locale = QLocale());

    CompareMode SortMode = CompareMode::Text;
    // Indexed by column, that is subIndex + 1.
    std::vector<bool> ReverseSort;

    void toggleReverse(int column);
    bool reversed(int subIndex) const;
    const QCollator& collator() const { return m_collator; }

private:
    QCollator m_collator;
};

// Negative when text1 (of row1) sorts before text2 (of row2), positive after,
// 0 when equal; the texts are the rows' caption (subIndex -1) or sub-item
// subIndex, as bytes.
int CompareRows(const std::string& text1, const std::string& text2, int subIndex, const SortState& state);

// The stable order that sorting rows with CompareRows gives: element i is the
// position of the row that goes to place i. texts holds each row's text in
// the compared column. Keys are computed once per row, so 100,000 rows sort
// in a fraction of a second.
std::vector<int> sortedOrder(const std::vector<const std::string*>& texts, int subIndex, const SortState& state);

} // namespace mff
