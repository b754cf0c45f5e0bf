// SPDX-License-Identifier: MIT
#pragma once

// Paths and signatures are held as bytes; Qt's models hand out QString for
// display and QByteArray for the exact bytes. Bytes that are not UTF-8 become
// the replacement character in the text.

#include <QByteArray>
#include <QString>
#include <string>

namespace mff {

inline QString textFromBytes(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

inline QByteArray byteArrayFrom(const std::string& bytes)
{
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace mff
