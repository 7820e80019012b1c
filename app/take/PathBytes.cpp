/*
 * Carries byte strings through QString and back without loss, and makes such text fit to print.
 * ToText walks the bytes with SequenceAt and maps each one that starts no valid sequence to a lone
 * low surrogate; FromText finds these with IsKeptByte and restores them. Printable uses the same
 * test, so all three must agree on the surrogate range.
 */
#include "app/take/PathBytes.h"

namespace PathBytes {
namespace {

constexpr char16_t kKeptByte = 0xDC00;  // + the byte, 0x80..0xFF

// A low surrogate after a high one is half of an ordinary character: U+1F480 is D83D DC80 in
// UTF-16, and its second half must not be taken for byte 0x80.
bool IsKeptByte(QChar c, bool afterHigh) { return !afterHigh && c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF; }

// The length of the valid UTF-8 sequence at `at`, 0 when the byte there starts none.
size_t SequenceAt(std::string_view bytes, size_t at) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = b(at);
  size_t length = 0;
  char32_t least = 0;
  if (lead < 0x80) return 1;
  // C0 and C1 could only start overlong forms, and F5 upwards only code points past Unicode, so
  // they are left out. `least` is the smallest code point that needs this length.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, least = 0x80;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, least = 0x800;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, least = 0x10000;
  else return 0;
  if (at + length > bytes.size()) return 0;
  // The shift leaves just the lead's payload bits, 0x1F for two bytes. C3 A9 gives 3, then 3 << 6
  // | 0x29 = 0xE9.
  char32_t code = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((b(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (b(at + i) & 0x3F);
  }
  // Overlong forms, surrogates and code points past Unicode are not valid UTF-8.
  if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  return length;
}

}  // namespace

QString ToText(std::string_view bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  for (size_t at = 0; at < bytes.size();) {
    const size_t length = SequenceAt(bytes, at);
    if (length == 0) {
      text += QChar(static_cast<char16_t>(kKeptByte + static_cast<unsigned char>(bytes[at])));
      // Moves on by a single byte, since the next one may start a valid sequence: FF 41 becomes
      // U+DCFF and "A".
      ++at;
      continue;
    }
    text += QString::fromUtf8(bytes.data() + at, static_cast<qsizetype>(length));
    at += length;
  }
  return text;
}

std::string FromText(const QString& text) {
  std::string bytes;
  bytes.reserve(static_cast<size_t>(text.size()));
  qsizetype run = 0;  // start of the text not yet turned into bytes
  // Converts the ordinary text before a kept byte in one piece, so surrogate pairs are never split
  // between two conversions.
  const auto flush = [&](qsizetype end) {
    if (end > run) bytes += QStringView(text).mid(run, end - run).toUtf8().toStdString();
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const bool afterHigh = i > 0 && text[i - 1].isHighSurrogate();
    if (!IsKeptByte(text[i], afterHigh)) continue;
    flush(i);
    bytes += static_cast<char>(text[i].unicode() - kKeptByte);
    run = i + 1;
  }
  flush(text.size());
  return bytes;
}

QStringList Arguments(int argc, const char* const* argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << ToText(argv[i]);
  return arguments;
}

QString Printable(const QString& text, bool keepLineEnds) {
  QString shown;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    const bool afterHigh = i > 0 && text[i - 1].isHighSurrogate();
    switch (c) {
      case u'\t': shown += QStringLiteral("\\t"); continue;
      case u'\n': shown += keepLineEnds ? QStringLiteral("\n") : QStringLiteral("\\n"); continue;
      case u'\r': shown += QStringLiteral("\\r"); continue;
      default: break;
    }
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    // Covers the C0 and C1 controls and DEL. Escape comes out as \x1b, and U+DCFF as the byte it
    // stands for, \xff.
    if (control || IsKeptByte(text[i], afterHigh)) {
      const unsigned byte = IsKeptByte(text[i], afterHigh) ? unsigned(c - kKeptByte) : unsigned(c);
      shown += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
      continue;
    }
    shown += text[i];
  }
  return shown;
}

}  // namespace PathBytes
