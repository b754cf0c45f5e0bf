// SPDX-License-Identifier: MIT
#include "engine/run/ByteSize.h"

#include <cstdio>
#include <string>

namespace mff {

// Three significant digits, for example, give 1005 -> "1.01E3", 999.5 -> "1E3", 120 -> "120",
// 0.0123 -> "0.0123" and 0.0000012 -> "1.2E-06".
std::string formatGeneral(long double value, int precision)
{
    if (value == 0)
        return "0";
    std::string sign;
    // Rounding works on the magnitude, and the sign is put back in front of the result.
    if (value < 0) {
        sign = "-";
        value = -value;
    }
    // Take the decimal digits of the value well beyond the precision, then
    // round half up on those decimal digits, as the summary's format does
    // (1005 -> 1.01E3, which binary rounding of 1.005 would miss).
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17Le", value);
    const std::string text(buffer);
    const std::size_t e = text.find('e');
    std::string digits;
    for (std::size_t i = 0; i < e; ++i)
        if (text[i] >= '0' && text[i] <= '9')
            digits.push_back(text[i]);
    // The text always has one digit before the point, so exponent + 1 is the number of integer
    // digits.
    int exponent = std::stoi(text.substr(e + 1));

    std::string kept = digits.substr(0, static_cast<std::size_t>(precision));
    if (digits.size() > static_cast<std::size_t>(precision) && digits[static_cast<std::size_t>(precision)] >= '5') {
        int i = precision - 1;
        // A carry through all nines, as in "999" -> "000", is handled below by shifting in a
        // leading 1 and raising the exponent.
        while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9') {
            kept[static_cast<std::size_t>(i)] = '0';
            --i;
        }
        if (i >= 0) {
            ++kept[static_cast<std::size_t>(i)];
        } else {
            kept.insert(kept.begin(), '1');
            kept.pop_back();
            ++exponent;
        }
    }
    // Trailing zeros go, so 120 keeps "12" and 1.50 keeps "15".
    while (kept.size() > 1 && kept.back() == '0')
        kept.pop_back();

    const int integerDigits = exponent + 1;
    if (integerDigits > precision) {
        std::string out = sign + kept.substr(0, 1);
        if (kept.size() > 1)
            out += "." + kept.substr(1);
        return out + "E" + std::to_string(exponent);
    }
    if (exponent < -5) {
        std::string out = sign + kept.substr(0, 1);
        if (kept.size() > 1)
            out += "." + kept.substr(1);
        // An exponent from -6 to -9 is padded to two digits, as in "E-06".
        return out + "E-" + std::string(exponent > -10 ? "0" : "") + std::to_string(-exponent);
    }
    std::string out;
    if (exponent < 0) {
        out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + kept;
    } else {
        const std::size_t intLen = static_cast<std::size_t>(integerDigits);
        // When the kept digits are fewer than the integer digits, zeros are appended.
        if (kept.size() <= intLen) {
            out = kept + std::string(intLen - kept.size(), '0');
        } else {
            out = kept.substr(0, intLen) + "." + kept.substr(intLen);
        }
    }
    return sign + out;
}

std::string FormatByteSize(long double bytes)
{
    if (bytes == 0)
        return "0 byte";
    constexpr long double kKb = 1024.0L;
    constexpr long double kMb = 1048576.0L;
    constexpr long double kGb = 1073741824.0L;
    constexpr long double kTb = 1099511627776.0L;
    // Each threshold is tested on the raw byte count before rounding, so 1047552 bytes stays in Kb
    // as "1.02E3 Kb". Negative counts fall into the bytes branch.
    if (bytes < kKb)
        return formatGeneral(bytes, 3) + " bytes";
    if (bytes < kMb)
        return formatGeneral(bytes / kKb, 3) + " Kb";
    if (bytes < kGb)
        return formatGeneral(bytes / kMb, 3) + " Mb";
    if (bytes < kTb)
        return formatGeneral(bytes / kGb, 3) + " Gb";
    return formatGeneral(bytes / kTb, 3) + " Tb";
}

} // namespace mff
