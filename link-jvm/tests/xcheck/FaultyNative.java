/**
 * A native method that breaks a rule of JNI on purpose (a JNI call with an exception
 * pending), for jvm-xcheck-jni-sees-faults: run with -Xcheck:jni, the JVM must report it.
 *
 * <pre>
 *   java -Xcheck:jni FaultyNative path/to/liblink_jvm_faulty_native.so
 * </pre>
 */
public final class FaultyNative {
  private FaultyNative() {}

  private static native int lengthAfterAFault(byte[] bytes);

  public static void main(String[] args) {
    System.load(args[0]);
    try {
      lengthAfterAFault(new byte[1]);
    } catch (ArrayIndexOutOfBoundsException expected) {
      System.out.println("the native method threw, as it does");
    }
  }
}
