package com.mrsid.scenarios;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

import com.mrsid.MrSidImageReader;

/** Handles that were closed before other files opened, and the status of a read whose arrays cannot be made. */
final class HandleScenarios {
    private HandleScenarios() {}

    /**
     * Open A, close A, open B, over and over: every closed handle gets what any unknown handle gets (closing it
     * again included), and B, the file open at the time, still answers and reads.
     */
    static void closedHandleAfterNewOpen(Path work, String argument) throws Exception {
        MrSidImageReader reader = new MrSidImageReader();
        String a = Images.standIn(work, "a.sid", 3, "").toString();
        String b = Images.standIn(work, "b.sid", 3, "width=320 height=200 bands=1").toString();
        Fixtures.Scene scene = new Fixtures.Scene(10, 20, 30, 40, 1.0);
        List<Long> closed = new ArrayList<>();
        for (int round = 0; round < 16; round++) {
            long first = reader.openFileJ(a);
            Check.isTrue(first != 0, "A opened");
            Check.equal(0, reader.closeFileJ(first), "A closed");
            closed.add(first);
            long second = reader.openFileJ(b);
            Check.isTrue(second != 0, "B opened");
            for (long handle : closed) {
                FailureScenarios.checkRefused(reader, handle, "round " + round + ", closed handle " + handle);
            }
            Check.isTrue(!closed.contains(second), "B's handle " + second + " was given out before");
            Check.equal(320, reader.getWidthJ(second), "B's width");
            Check.equal(200, reader.getHeightJ(second), "B's height");
            Fixtures.Buffer buffer = new Fixtures.Buffer();
            Check.equal(0, reader.readJ(second, scene, buffer), "B reads");
            ReadScenarios.checkBuffer(buffer, scene, 1, Long.MAX_VALUE, "B's read");
            Check.equal(0, reader.closeFileJ(second), "B closed");
            closed.add(second);
        }
    }

    /**
     * A Java array that cannot be made (the bridge's test seam fails the n-th one as an exhausted JVM would) after
     * a read that failed, and after one that succeeded: readJ leaves the OutOfMemoryError pending, writes nothing
     * into the buffer and returns the read's own status, or 8 when the read itself succeeded. The argument is the
     * path of the native caller library.
     */
    static void failingArrayStatus(Path work, String argument) throws Exception {
        NativeCaller caller = new NativeCaller(argument);
        MrSidImageReader reader = new MrSidImageReader();
        Object[][] cases = {
            {"fail_strip=1 fail_status=2009 fail_array=1", 2009, "first strip fails, then the first array"},
            {"fail_strip=3 fail_status=2012 fail_array=3", 2012, "third strip fails, then the third array"},
            {"fail_array=2", 8, "the read succeeds, its second array fails"},
        };
        Fixtures.Scene scene = new Fixtures.Scene(0, 0, 200, 300, 1.0);
        for (int k = 0; k < cases.length; k++) {
            String what = (String) cases[k][2];
            long handle = reader.openFileJ(Images.standIn(work, "case" + k + ".sid", 3, (String) cases[k][0]).toString());
            Check.isTrue(handle != 0, what + ": opened");
            Fixtures.Buffer buffer = new Fixtures.Buffer();
            Throwable[] thrown = {null};
            Check.equal(cases[k][1], caller.readJ(handle, scene, buffer, thrown), what + ": status");
            Check.isTrue(thrown[0] instanceof OutOfMemoryError, what + ": OutOfMemoryError pending");
            buffer.checkUntouched(what);
            reader.closeFileJ(handle);
        }
    }
}
