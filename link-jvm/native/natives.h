/* natives.h: the native methods of link.client.Native, registered by JNI_OnLoad one part of
 * the interface at a time. Each function registers its part on `native` (the class
 * link.client.Native) and returns false, with an exception pending, when the class does not
 * declare a method with the same name and signature. */
#ifndef LINK_JVM_NATIVES_H
#define LINK_JVM_NATIVES_H

#include <jni.h>
#include <stdbool.h>
#include <stdint.h>

bool jni_register_view(JNIEnv* env, jclass native);
bool jni_register_rows(JNIEnv* env, jclass native);
bool jni_register_sends(JNIEnv* env, jclass native);
bool jni_register_store(JNIEnv* env, jclass native);
bool jni_register_session(JNIEnv* env, jclass native);
bool jni_register_screen(JNIEnv* env, jclass native);

/* One entry of a registration table. JNINativeMethod takes the function as a void*: the cast
 * goes through uintptr_t, as ISO C has no direct conversion of a function pointer to an
 * object pointer (POSIX guarantees the round trip). */
#define JNI_METHOD(name, signature, function) \
  {(char*)(name), (char*)(signature), (void*)(uintptr_t)(function)}

/* Registers a table, an array of JNI_METHOD entries. */
#define JNI_REGISTER(env, native, table)               \
  ((*(env))->RegisterNatives((env), (native), (table), \
                             (jint)(sizeof(table) / sizeof((table)[0]))) == JNI_OK)

#endif /* LINK_JVM_NATIVES_H */
