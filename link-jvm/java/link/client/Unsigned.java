package link.client;

/** Unsigned 64-bit numbers, held in a long, as text. */
final class Unsigned {
  private Unsigned() {}

  /**
   * The decimal digits of {@code value} read as unsigned (-1L is 18446744073709551615), as
   * Long.toUnsignedString gives them on runtimes that have it (Android from API level 26).
   */
  static String decimal(long value) {
    if (value >= 0) return Long.toString(value);
    long quotient = (value >>> 1) / 5; // value / 10, unsigned
    long lastDigit = value - quotient * 10;
    return Long.toString(quotient) + lastDigit;
  }
}
