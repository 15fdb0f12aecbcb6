package link.client;

import java.nio.charset.StandardCharsets;
import java.util.Objects;

/** Texts to and from the library, which reads and writes UTF-8. */
final class Utf8 {
  private Utf8() {}

  /**
   * The UTF-8 bytes of {@code text}, for the library; NullPointerException naming {@code name}
   * for null. An unpaired surrogate has no UTF-8 form: {@code getBytes} would turn it into
   * '?', and the library would take a text it was never given. It becomes the three bytes its
   * code unit would have instead, which are not UTF-8, so that the library refuses the text
   * with the offset where it goes wrong.
   */
  static byte[] encode(String text, String name) {
    Objects.requireNonNull(text, name);
    byte[] bytes = text.getBytes(StandardCharsets.UTF_8);
    // As many bytes as chars: each char is ASCII or an unpaired surrogate (which getBytes
    // writes as one '?'), and most such texts are ASCII, which the JVM keeps one byte a char:
    // a walk of the chars is then the quickest.
    if (bytes.length == text.length()) {
      for (int i = 0; i < bytes.length; ++i) {
        if (Character.isSurrogate(text.charAt(i))) return encodeKeepingSurrogates(text);
      }
      return bytes;
    }
    // Else getBytes writes '?' for each unpaired surrogate, so the text holds one exactly when the
    // bytes hold more '?' than the text does. Both are counted with String.indexOf, which the
    // JVM runs many chars at a time, rather than a walk of the text char by char (the bytes
    // read as ISO-8859-1, one char a byte, a copy).
    if (questionMarks(new String(bytes, StandardCharsets.ISO_8859_1)) == questionMarks(text)) {
      return bytes;
    }
    return encodeKeepingSurrogates(text);
  }

  private static int questionMarks(String text) {
    int count = 0;
    for (int at = text.indexOf('?'); at >= 0; at = text.indexOf('?', at + 1)) ++count;
    return count;
  }

  /** The text of UTF-8 bytes handed out by the library; null for null. */
  static String decode(byte[] bytes) {
    return bytes == null ? null : new String(bytes, StandardCharsets.UTF_8);
  }

  private static byte[] encodeKeepingSurrogates(String text) {
    java.io.ByteArrayOutputStream out = new java.io.ByteArrayOutputStream(text.length() * 3);
    for (int i = 0; i < text.length();) {
      int point = text.codePointAt(i);
      i += Character.charCount(point);
      if (point < 0x80) {
        out.write(point);
      } else if (point < 0x800) {
        out.write(0xC0 | (point >> 6));
        out.write(0x80 | (point & 0x3F));
      } else if (point < 0x10000) {
        // Unpaired surrogates land here too, as ED A0..BF xx: ill-formed UTF-8.
        out.write(0xE0 | (point >> 12));
        out.write(0x80 | ((point >> 6) & 0x3F));
        out.write(0x80 | (point & 0x3F));
      } else {
        out.write(0xF0 | (point >> 18));
        out.write(0x80 | ((point >> 12) & 0x3F));
        out.write(0x80 | ((point >> 6) & 0x3F));
        out.write(0x80 | (point & 0x3F));
      }
    }
    return out.toByteArray();
  }
}
