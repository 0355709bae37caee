package quorvel.ridizavacore.fuzz;

import java.io.PrintStream;

import quorvel.ridizavacore.RIDizavaResult;

/**
 * Runs an episode with its checks, then replays it without its failed calls:
 * - every call answers id 0 or 1; a failure carries its own "RIDizava..." text, a success leaves the
 *   message alone; no call throws;
 * - after a failed call the getters show the model exactly as before it;
 * - the replay gets the same answers from every call and ends in the same state.
 * A broken check prints a FINDING line; a dead JVM is the driver's to see.
 */
final class Runner {
    static final String UNTOUCHED = "(message left by the host)";
    private static final String GENERIC = "RIDizava return flag initialized to fail";

    final Counter calls = new Counter();
    private final PrintStream out;
    private final Progress progress;

    Runner(PrintStream out, Progress progress) {
        this.out = out;
        this.progress = progress;
    }

    void check(Episode e) {
        int n = e.steps.size();
        int[] ids = new int[n];
        String snapshot = null;
        for (int k = 0; k < n; k++) {
            Step s = e.steps.get(k);
            boolean compared = !s.isCompound() && !Exports.isGetter(s.export) && !Exports.mayChangeOnFailure(s.export);
            if (compared && snapshot == null) snapshot = e.model.snapshot(calls);
            progress.at(e.number, 0, k);
            RIDizavaResult r = run(e, k, s, true);
            ids[k] = r.id;
            if (r.id == 1 && compared) {
                String after = e.model.snapshot(calls);
                if (!after.equals(snapshot))
                    finding("a failed " + s.export + " changed the model", e, 0, k,
                            r.message + "; " + difference(snapshot, after));
                snapshot = after;
            } else if (s.isCompound() || !Exports.isGetter(s.export)) {
                snapshot = null;
            }
        }
        String end = e.model.snapshot(calls);

        Replay replay = replay(e, ids, -1);
        if (replay.agrees(end)) return;
        int culprit = culprit(e, ids, end, replay.step);
        String what = replay.step >= 0 ? "replay without the failed calls diverged"
                : "replay without the failed calls ended elsewhere";
        String detail = replay.step >= 0 ? replay.detail : difference(end, replay.end);
        if (culprit < 0) {
            finding(what + " (no single failed call explains it)", e, 1, replay.step >= 0 ? replay.step : n, detail);
        } else {
            finding(what + ": the failed " + e.steps.get(culprit).export + " changed the model", e, 0, culprit,
                    "keeping it in the replay makes the replay agree; without it: step " + replay.step + ", " + detail);
        }
    }

    /** How a replay went: the first step whose answer differs (or -1), and the state it ended in. */
    private static final class Replay {
        int step = -1;
        String detail;
        String end;

        boolean agrees(String originalEnd) {
            return step < 0 && end.equals(originalEnd);
        }
    }

    /** Replays the episode without its failed calls, except the one at index kept (none when -1). */
    private Replay replay(Episode e, int[] ids, int kept) {
        Replay replay = new Replay();
        for (int k = 0; k < ids.length; k++) {
            Step s = e.steps.get(k);
            if (k != kept && isSkipped(s, ids[k])) continue;
            progress.at(e.number, 1, k);
            RIDizavaResult r = run(e, k, s, false);
            if (r.id != ids[k] && replay.step < 0) {
                replay.step = k;
                replay.detail = "id " + r.id + " where the episode had " + ids[k] + (r.id == 1 ? ": " + r.message : "");
            }
        }
        replay.end = e.model.snapshot(calls);
        return replay;
    }

    private static boolean isSkipped(Step s, int id) {
        return id == 1 && !s.isCompound() && !Exports.mayChangeOnFailure(s.export);
    }

    /**
     * The failed call whose keeping alone puts off the replay's first divergence (or, when the replay
     * only ends elsewhere, makes it agree): the one that changed the model. Tries the failed calls
     * nearest before the divergence first, a few dozen at most.
     */
    private int culprit(Episode e, int[] ids, String end, int diverged) {
        int tries = 0;
        for (int k = (diverged < 0 ? ids.length : diverged) - 1; k >= 0 && tries < 24; k--) {
            if (!isSkipped(e.steps.get(k), ids[k])) continue;
            tries++;
            Replay trial = replay(e, ids, k);
            if (trial.agrees(end) || (diverged >= 0 && (trial.step < 0 || trial.step > diverged))) return k;
        }
        return -1;
    }

    /** Runs only the given steps, without checks (cutting a crash down). */
    void runOnly(Episode e, int[] keep) {
        for (int k : keep) {
            progress.at(e.number, 0, k);
            e.steps.get(k).run(new RIDizavaResult());
            calls.add(1);
        }
    }

    /** Runs one step; checked, its answer must keep the rules of the result protocol. */
    private RIDizavaResult run(Episode e, int k, Step s, boolean checked) {
        RIDizavaResult r = new RIDizavaResult();
        r.message = UNTOUCHED;
        Object value = s.run(r);
        calls.add(1);
        if (!checked) return r;
        if (s.isCompound()) {
            // The start of a run always comes before these: they must succeed.
            if (r.id != 0 && (s.text.startsWith("settings") || s.text.startsWith("build")))
                finding("a new run could not be set up", e, 0, k, s.text + ": " + r.message);
            return r;
        }
        if (value instanceof Throwable t) finding("exception from " + s.export, e, 0, k, t.toString());
        if (r.id != 0 && r.id != 1) finding("result id " + r.id + " from " + s.export, e, 0, k, r.message);
        else if (r.id == 0 && !UNTOUCHED.equals(r.message))
            finding("success changed the message: " + s.export, e, 0, k, r.message);
        else if (r.id == 1 && (r.message == null || !r.message.startsWith("RIDizava")))
            finding("failure without an engine text: " + s.export, e, 0, k, String.valueOf(r.message));
        else if (r.id == 1 && r.message.trim().equals(GENERIC))
            finding("failure with only the generic text: " + s.export, e, 0, k, r.message);
        return r;
    }

    private void finding(String what, Episode e, int phase, int step, String detail) {
        out.println("FINDING\t" + what + "\t" + e.seed + "\t" + e.number + "\t" + phase + "\t" + step + "\t"
                + (detail == null ? "" : detail.replace('\n', ' ').replace('\t', ' ')));
        out.flush();
    }

    /** The first line where two snapshots differ. */
    static String difference(String before, String after) {
        String[] a = before.split("\n", -1), b = after.split("\n", -1);
        for (int i = 0; i < Math.max(a.length, b.length); i++) {
            String x = i < a.length ? a[i] : "(nothing)", y = i < b.length ? b[i] : "(nothing)";
            if (!x.equals(y)) return "getters before: " + shorten(x) + " | after: " + shorten(y);
        }
        return "same";
    }

    private static String shorten(String s) {
        return s.length() > 300 ? s.substring(0, 300) + "..." : s;
    }
}
