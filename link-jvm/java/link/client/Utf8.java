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
    // Only a text with a surrogate can hold an unpaired one; most hold none at all.
    for (int i = 0, length = text.length(); i < length; ++i) {
      if (Character.isSurrogate(text.charAt(i))) {
        return hasUnpairedSurrogate(text, i) ? encodeKeepingSurrogates(text) : bytes;
      }
    }
    return bytes;
  }

  /** The text of UTF-8 bytes handed out by the library; null for null. */
  static String decode(byte[] bytes) {
    return bytes == null ? null : new String(bytes, StandardCharsets.UTF_8);
  }

  /** Whether `text` holds an unpaired surrogate at or after `from`, where a pair may start. */
  private static boolean hasUnpairedSurrogate(String text, int from) {
    for (int i = from; i < text.length(); ++i) {
      char c = text.charAt(i);
      if (Character.isHighSurrogate(c) && i + 1 < text.length()
          && Character.isLowSurrogate(text.charAt(i + 1))) {
        ++i;
      } else if (Character.isSurrogate(c)) {
        return true;
      }
    }
    return false;
  }

  private static byte[] encodeKeepingSurrogates(String text) {
    java.io.ByteArrayOutputStream out = new java.io.ByteArrayOutputStream(text.length() * 3);
    for (int i = 0; i < text.length(); ) {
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
