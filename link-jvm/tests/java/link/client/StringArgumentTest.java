package link.client;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.TestFactory;

/**
 * A String document is encoded on the native side, from its UTF-16: it must reach the library
 * as the very bytes Utf8.encode makes of it, whether the JVM holds it one byte a char or as
 * UTF-16, short (copied out) or long (read in place), with every kind of character at every
 * place of the blocks the encoder takes at once, and unpaired surrogates refused at the same
 * offset.
 */
class StringArgumentTest {
  /** A snapshot of one row whose input is `text` (no character of it needs escaping). */
  private static String snapshot(String text) {
    return "{\"turns\":[{\"input\":\"" + text + "\",\"input_seq\":1}]}";
  }

  /**
   * What the library makes of a snapshot given as `document` (a String or its bytes): the row's
   * text as it holds it, or the refusal's status and message.
   */
  private static String outcome(Object document) {
    try (LinkView view = new LinkView()) {
      if (document instanceof String) {
        view.applySnapshot((String) document);
      } else {
        view.applySnapshot((byte[]) document);
      }
      return "held " + Arrays.toString(view.rowUtf8(0));
    } catch (LinkException refused) {
      return "refused " + refused.status() + ": " + refused.getMessage();
    }
  }

  private static List<String> texts() {
    String[] characters = {"a", "\u00e9", "\u4f60", "\uD83D\uDE00", "\u007f", "\u0080", "\u07ff",
        "\u0800", "\uffff", "\0"};
    List<String> texts = new ArrayList<>();
    // Short (encoded into room of the call's own) and long, each character at each place of
    // a 16-char block, on both sides of a block's end, and of the 1024-char pieces the string
    // is read in.
    for (int length : new int[] {1, 15, 16, 17, 40, 1023, 1024, 1025, 1365, 1366, 5000}) {
      for (String character : characters) {
        for (int at : new int[] {0, 1, 7, 8, 14, 15, 16, 31, 1022, 1023, 1024, length - 1}) {
          if (at < 0 || at >= length) continue;
          StringBuilder text = new StringBuilder();
          for (int i = 0; i < length; ++i) text.append(i == at ? character : "x");
          texts.add(text.toString());
        }
      }
    }
    StringBuilder mixed = new StringBuilder();
    for (int i = 0; i < 3000; ++i) mixed.append(characters[i % characters.length]);
    texts.add(mixed.toString());
    return texts;
  }

  @TestFactory
  Stream<DynamicTest> aStringReachesTheLibraryAsItsUtf8() {
    return texts().stream().map(text
        -> DynamicTest.dynamicTest(
            "length " + text.length() + ", first beyond ASCII at " + firstBeyondAscii(text),
            ()
                -> assertEquals(
                    outcome(Utf8.encode(snapshot(text), "text")), outcome(snapshot(text)))));
  }

  @TestFactory
  Stream<DynamicTest> anUnpairedSurrogateIsRefusedWhereTheBytesAre() {
    List<String> texts = new ArrayList<>();
    for (int length : new int[] {1, 16, 17, 1024, 1025, 1365, 1366, 5000}) {
      for (String lone : new String[] {"\uD800", "\uDBFF", "\uDC00", "\uDFFF"}) {
        for (int at : new int[] {0, 15, 16, 1023, 1024, length - 1}) {
          if (at >= length) continue;
          StringBuilder text = new StringBuilder();
          for (int i = 0; i < length; ++i)
            text.append(i == at ? lone : (i % 3 == 0 ? "\u00e9" : "x"));
          texts.add(text.toString());
        }
      }
      // A high surrogate last, and a low one before a high one (a pair the wrong way round).
      texts.add("x".repeat(length) + "\uD83D");
      texts.add("x".repeat(length) + "\uDE00\uD83D");
    }
    return texts.stream().map(text
        -> DynamicTest.dynamicTest("length " + text.length() + ": "
                + Integer.toHexString(text.charAt(firstSurrogate(text))),
            () -> {
              String refused = outcome(snapshot(text));
              assertTrue(refused.startsWith("refused INVALID_UTF8: text is not UTF-8"), refused);
              assertEquals(outcome(Utf8.encode(snapshot(text), "text")), refused);
            }));
  }

  private static int firstBeyondAscii(String text) {
    for (int i = 0; i < text.length(); ++i) {
      if (text.charAt(i) >= 0x80 || text.charAt(i) == 0) return i;
    }
    return -1;
  }

  private static int firstSurrogate(String text) {
    for (int i = 0; i < text.length(); ++i) {
      if (Character.isSurrogate(text.charAt(i))) return i;
    }
    return 0;
  }
}
