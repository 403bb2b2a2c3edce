#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// Values carried in the text of single-line replies. They are read by hand rather than with
// regular expressions: a publication reads one on every data connection, and the expression
// engine alone costs the run half a megabyte of memory.

// How many ASCII digits stand in `text` at `from` (0 when `from` is at or past the end). Only
// 0-9 count: QChar::isDigit would also take other scripts' digits, which no server means.
[[nodiscard]] qsizetype DigitsAt(QStringView text, qsizetype from);

// 257 (PWD, MKD): the path between the first pair of double quotes, where "" stands for one
// quote (RFC 959, appendix II). Servers that leave the quotes out send the path as the first word.
[[nodiscard]] std::optional<QString> ParseDirectoryReply(const QString &text);

// 229 (EPSV, RFC 2428): "(|||port|)", with any printable character as the delimiter.
[[nodiscard]] std::optional<quint16> ParseExtendedPassivePort(const QString &text);

// 227 (PASV): "h1,h2,h3,h4,p1,p2", with or without parentheses. Only the port is returned: the
// address a server puts there is often a private or wrong one, and trusting it would let a server
// point our data connection at a third host. The data connection always goes to the control
// connection's peer.
[[nodiscard]] std::optional<quint16> ParsePassivePort(const QString &text);

// 213 (SIZE, RFC 3659): the size in bytes, nothing but digits.
[[nodiscard]] std::optional<qint64> ParseSizeReply(const QString &text);
