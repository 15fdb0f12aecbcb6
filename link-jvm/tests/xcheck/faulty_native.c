/* FaultyNative's native method: copies 4 bytes out of a shorter array, which leaves
 * ArrayIndexOutOfBoundsException pending, and then makes another JNI call anyway, which JNI
 * forbids and -Xcheck:jni reports. */
#include <jni.h>

JNIEXPORT jint JNICALL Java_FaultyNative_lengthAfterAFault(JNIEnv* env, jclass self,
                                                           jbyteArray bytes);

JNIEXPORT jint JNICALL Java_FaultyNative_lengthAfterAFault(JNIEnv* env, jclass self,
                                                           jbyteArray bytes) {
  jbyte copy[4];
  (void)self;
  (*env)->GetByteArrayRegion(env, bytes, 0, 4, copy);
  return (*env)->GetArrayLength(env, bytes);
}
