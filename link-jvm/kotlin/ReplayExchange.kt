// ReplayExchange.kt: the example client of examples/sync_client in Kotlin, over the JVM binding
// (link-client.jar): replays a recorded exchange with the gateway through a LinkSession and
// prints what the C++ example prints, byte for byte: own messages shown at once as sending
// items on the step's screen, and each echo taking its sending item's place and id (checked).
//
//   kotlin -cp link-client.jar:replay-kotlin.jar link.client.sample.ReplayExchangeKt exchange.jsonl
//
// Each recorded line is {"KIND":VALUE} with one member: a delta, a snapshot, a send (VALUE is
// the msg-id the app's transport made, in quotes) or an echo (a transcript entry). VALUE is the
// text between the first ':' and the last '}', handed to the session as it stands.
package link.client.sample

import java.io.File
import java.io.PrintStream
import kotlin.system.exitProcess
import link.client.Change
import link.client.LinkException
import link.client.LinkSession
import link.client.LinkView
import link.client.ScreenChange
import link.client.ScreenItem
import link.client.Step

private val changeNames = mapOf(
    Change.Kind.RESET to "reset",
    Change.Kind.REMOVED to "removed",
    Change.Kind.INSERTED to "inserted",
    Change.Kind.CHANGED to "changed")

/** A change list as a list UI would apply it: "changed 3", "inserted 4-5"; "-" for none. */
fun describe(changes: List<Change>): String =
    changes.joinToString(", ") { change ->
        val name = changeNames.getValue(change.kind())
        when (change.count()) {
            0 -> name
            1 -> "$name ${change.index()}"
            else -> "$name ${change.index()}-${change.index() + change.count() - 1}"
        }
    }.ifEmpty { "-" }

/** The screen's changes as a list UI applies them: as describe(), and "moved 2->1". */
fun describeScreen(changes: List<ScreenChange>): String =
    changes.joinToString(", ") { change ->
        val name = change.kind().name.toLowerCase(java.util.Locale.ROOT)
        when {
            change.kind() == ScreenChange.Kind.MOVED -> "$name ${change.index()}->${change.to()}"
            change.count() == 0 -> name
            change.count() == 1 -> "$name ${change.index()}"
            else -> "$name ${change.index()}-${change.index() + change.count() - 1}"
        }
    }.ifEmpty { "-" }

class EchoElsewhere(message: String) : Exception(message)

/**
 * The screen's changes, then what they did to own messages: "sending u-1 #2" for a send shown
 * at once, "echo of u-1 #2" for the row that echoes it and took its item's id, "echo of u-1 in
 * row #5" for an echo inside a row already shown. EchoElsewhere when an echo took another id.
 */
fun screenColumn(before: List<ScreenItem>, step: Step): String {
    val sends =
        before.filter { it.kind() != ScreenItem.Kind.ROW }.associate { it.msgId() to it.id() }
    val shownRows = before.filter { it.kind() == ScreenItem.Kind.ROW }.map { it.id() }.toSet()
    val notes = step.screen().mapNotNull { item ->
        val send = sends[item.msgId()]
        val id = "#" + java.lang.Long.toUnsignedString(item.id())
        when {
            item.kind() == ScreenItem.Kind.SENDING && send == null -> "sending ${item.msgId()} $id"
            item.kind() != ScreenItem.Kind.ROW || send == null -> null
            item.id() == send -> "echo of ${item.msgId()} $id"
            item.id() in shownRows -> "echo of ${item.msgId()} in row $id"
            else -> throw EchoElsewhere("the echo of ${item.msgId()} is item $id, not its " +
                "sending item #" + java.lang.Long.toUnsignedString(send))
        }
    }
    return describeScreen(step.screenChanges()) +
        if (notes.isEmpty()) "" else ": " + notes.joinToString(", ")
}

/** What a step asks of the app: a refused document, a resync, or nothing. */
fun action(step: Step): String = when {
    step.error().isPresent -> "error: " + step.error().get()
    step.resync() -> "resync"
    else -> "-"
}

class UnusableLine(number: Int) : Exception("line $number is not a recorded document")

private fun PrintStream.row(vararg cells: String) =
    print(String.format("%-6s%-10s%-12s%-8s%-9s%-6s%-9s%-25s%s\n", *cells))

fun replay(session: LinkSession, lines: List<String>, out: PrintStream) {
    val view = session.view()
    // The screen the list shows: empty until the first call.
    var shown: List<ScreenItem> = emptyList()
    fun state(number: Int, kind: String, action: String, step: Step?) {
        step?.saveError()?.ifPresent { throw it }
        val screen = step?.let { screenColumn(shown, it) } ?: "-"
        if (step != null) shown = step.screen()
        val cursor = view.cursor()
        out.row(number.toString(), kind, action,
            if (cursor.isPresent) java.lang.Long.toUnsignedString(cursor.asLong) else "-",
            java.lang.Long.toUnsignedString(view.version()), view.rowCount().toString(),
            session.pending().size.toString(), step?.let { describe(it.changes()) } ?: "-",
            screen)
    }

    out.row("line", "document", "action", "cursor", "version", "rows", "pending", "changes",
        "screen")
    val started = session.start()
    state(0, "start", action(started), started)
    lines.forEachIndexed { index, raw ->
        val number = index + 1
        val line = raw.removeSuffix("\r")
        if (line.length == 0) return@forEachIndexed
        val colon = line.indexOf(':')
        val closing = line.lastIndexOf('}')
        val kindEnd = line.indexOf('"', 2)
        if (!line.startsWith("{\"") || colon < 0 || closing < colon || kindEnd !in 0..colon) {
            throw UnusableLine(number)
        }
        val kind = line.substring(2, kindEnd)
        val value = line.substring(colon + 1, closing)
        when (kind) {
            "delta" -> session.onDelta(value).let { state(number, kind, action(it), it) }
            "snapshot" -> session.onSnapshot(value).let { state(number, kind, action(it), it) }
            "send" -> {
                if (value.length < 2 || !value.startsWith("\"") || !value.endsWith("\"")) {
                    throw UnusableLine(number)
                }
                // The recording keeps only the msg-id; the text the user typed stands in.
                val msgId = value.substring(1, value.length - 1)
                val sent = session.send("text of $msgId", msgId)
                state(number, kind, "sent " + sent.msgId(), sent.step())
            }
            "echo" -> {
                val own = view.isOwnEcho(value)
                state(number, kind,
                    if (own) "own " + LinkView.ownEchoMsgId(value).orElse("") else "not own", null)
            }
            else -> throw UnusableLine(number)
        }
    }
    out.print("seqs:" + view.seqs().joinToString("") { " " + java.lang.Long.toUnsignedString(it) } +
        "\n")
    out.print("pending sends:" + session.pending().joinToString("") {
        " ${it.msgId()} \"${it.text()}\"" + if (it.fromEarlierRun()) " (from an earlier run)" else ""
    } + "\n")
}

fun main(args: Array<String>) {
    if (args.size != 1) {
        System.err.println("usage: ReplayExchangeKt RECORDING.jsonl")
        exitProcess(1)
    }
    val out = PrintStream(System.out, false, "UTF-8")
    try {
        // Lines end at '\n' only, as std::getline reads them.
        val lines = File(args[0]).readText(Charsets.UTF_8).split("\n")
        LinkSession().use { session -> replay(session, lines, out) }
    } catch (failure: EchoElsewhere) {
        out.flush()
        System.err.println("ReplayExchangeKt: ${failure.message}")
        exitProcess(1)
    } catch (failure: UnusableLine) {
        out.flush()
        System.err.println("ReplayExchangeKt: ${failure.message}")
        exitProcess(1)
    } catch (failure: LinkException) {
        out.flush()
        System.err.println("ReplayExchangeKt: $failure")
        exitProcess(1)
    }
    out.flush()
}
