/**
 * The client's copy of a conversation, kept in step with the gateway, for Java and Kotlin: the
 * JVM binding of the C interface ({@code link_client/link_client.h}).
 *
 * <pre>{@code
 * try (LinkSession session = LinkSession.open(Path.of("chat.db"))) {
 *   Step step = session.start();                 // a RESET to the rows held, and a resync
 *   step = session.onDelta(frameText);            // after each frame from the gateway:
 *   if (step.resync()) askForSnapshot(step.cursor());
 *   for (ScreenChange change : step.screenChanges()) updateList(change, step.screen());
 *   String row = session.view().rowText(0);       // the row's JSON text, as sent
 * }
 * }</pre>
 *
 * <p><b>Errors.</b> A call the library refuses throws {@link link.client.LinkException}, whose
 * {@link link.client.LinkException#status() status} is the C status and whose message is the
 * library's own, byte for byte ("bad delta: missing field `from` at line 1 column 13"). A null
 * argument throws {@link java.lang.NullPointerException} before the library is called, naming
 * the argument. A call on a closed object throws {@link java.lang.IllegalStateException}. A row
 * index outside the rows, negative ones included, is a {@code LinkException} with status
 * {@link link.client.LinkStatus#OUT_OF_RANGE OUT_OF_RANGE}. On a refusal nothing changed.
 *
 * <p><b>Texts.</b> A text argument is a {@code String}, given to the library as its UTF-8
 * bytes, or where there is a {@code byte[]} overload, those bytes as they are. A string that
 * has no UTF-8 form (an unpaired surrogate) is refused by the library as {@link
 * link.client.LinkStatus#INVALID_UTF8 INVALID_UTF8}, with the byte offset where its UTF-8
 * would go wrong, and is never altered on the way. Everything the library hands out (rows,
 * change lists, sequence numbers, messages) is copied into Java objects before the call
 * returns, so nothing a caller holds changes or dangles when the object is changed or closed;
 * a {@link link.client.Screen} holds the session's list on screen as it stood after one call,
 * which never changes, and copies its items out the first time each is read.
 * Texts come back as UTF-8 bytes, decoded in Java; a kept text that is not UTF-8 (a pending
 * send's, from a file the C++ interface wrote) reads with U+FFFD for each ill-formed sequence.
 *
 * <p><b>Unsigned numbers.</b> Sequence numbers, cursors, versions and row keys are unsigned
 * 64-bit numbers carried in a {@code long}: read them with {@link
 * java.lang.Long#toUnsignedString(long)} and compare them with {@link
 * java.lang.Long#compareUnsigned(long, long)}.
 *
 * <p><b>Threads.</b> A {@link link.client.LinkView}, a {@link link.client.LinkStore} and a
 * {@link link.client.LinkSession} may each be shared between threads. Each holds a lock of its
 * own across every call into the library and the copying out of its results, so calls on one
 * object run one at a time: a row read while another thread applies is the row from before
 * the apply or from after it, never a mix. {@link link.client.LinkView#rows()} reads every row
 * in one hold of the lock. {@code close()} waits for a call in progress, and every call after
 * it throws {@code IllegalStateException}. The view a session lends shares the session's lock.
 * {@link link.client.LinkStore#save(LinkView)} holds the store's lock, then the view's; no
 * call takes them the other way round. Different objects are independent. A {@link
 * link.client.Screen} never changes: read it on any thread (the UI's) while the session goes
 * on; it holds a lock of its own only while it copies items out. No call starts
 * inside another on the same thread: holding a lock, the binding runs no code of the app's,
 * and signal handlers, finalizers and the releases of unclosed objects (the Cleaner's, or the
 * binding's own release thread's) run on threads of their own, which wait for the lock.
 *
 * <p><b>Closing.</b> Close every object (they are {@link java.lang.AutoCloseable}); one that
 * becomes unreachable unclosed is freed by a {@code java.lang.ref.Cleaner} where the runtime
 * has one (Android from API level 33), else by phantom references on a thread of the
 * binding's own, at a time the garbage collector chooses. That is a backstop: the collector
 * sees only the small Java object, not the native memory or the open file behind it.
 *
 * <p>The native library {@code liblink_client_jni.so} is loaded with {@code
 * System.loadLibrary("link_client_jni")}, or from the path in the system property {@code
 * link.client.library} when it is set.
 */
package link.client;
