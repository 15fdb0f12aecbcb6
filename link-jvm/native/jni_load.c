/* The JNI library's entry points: JNI_OnLoad caches the classes the native methods use and
 * registers every native method of link.client.Native, so that a method whose name or
 * signature differs between the Java class and this library fails the load at once instead
 * of the first call. */
#include <jni.h>
#include <stdbool.h>
#include <string.h>

#include "jni_support.h"
#include "link_client/link_client.h"
#include "natives.h"

static jbyteArray library_version(JNIEnv* env, jclass native) {
  const char* version = link_version();
  (void)native;
  return jni_new_bytes(env, version, strlen(version));
}

static jint library_version_number(JNIEnv* env, jclass native) {
  (void)env;
  (void)native;
  return (jint)link_version_number();
}

static bool register_library(JNIEnv* env, jclass native) {
  const JNINativeMethod methods[] = {
      JNI_METHOD("version", "()[B", library_version),
      JNI_METHOD("versionNumber", "()I", library_version_number),
  };
  return JNI_REGISTER(env, native, methods);
}

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* reserved) {
  JNIEnv* env = NULL;
  jclass native;
  bool registered;
  (void)reserved;
  if ((*vm)->GetEnv(vm, (void**)&env, JNI_VERSION_1_6) != JNI_OK) return JNI_ERR;
  if (!jni_cache_classes(env)) return JNI_ERR;
  native = (*env)->FindClass(env, "link/client/Native");
  if (native == NULL) return JNI_ERR;
  registered = register_library(env, native) && jni_register_view(env, native) &&
               jni_register_rows(env, native) && jni_register_sends(env, native) &&
               jni_register_store(env, native) && jni_register_session(env, native) &&
               jni_register_screen(env, native);
  (*env)->DeleteLocalRef(env, native);
  return registered ? JNI_VERSION_1_6 : JNI_ERR;
}

JNIEXPORT void JNICALL JNI_OnUnload(JavaVM* vm, void* reserved) {
  JNIEnv* env = NULL;
  (void)reserved;
  if ((*vm)->GetEnv(vm, (void**)&env, JNI_VERSION_1_6) == JNI_OK) jni_forget_classes(env);
}
