package com.mrsid.scenarios;

import java.nio.file.Path;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.atomic.AtomicReference;

import com.mrsid.MrSidImageReader;

/** Two threads read two handles while a third closes one of them. */
final class ThreadScenarios {
    private ThreadScenarios() {}

    static void readWhileClosing(Path work, String argument) throws Exception {
        MrSidImageReader reader = new MrSidImageReader();
        long closing = reader.openFileJ(Images.standIn(work, "closing.sid", 3, "").toString());
        long staying = reader.openFileJ(Images.standIn(work, "staying.sid", 2, "").toString());
        Check.isTrue(closing != 0 && staying != 0, "opened");
        Fixtures.Scene scene = new Fixtures.Scene(17, 3, 80, 70, 1.0);
        CountDownLatch closingReads = new CountDownLatch(10);
        CountDownLatch closed = new CountDownLatch(1);
        AtomicReference<Throwable> failure = new AtomicReference<>();

        Thread onClosing = new Thread(() -> {
            try {
                readUntilRefused(reader, closing, scene, closingReads, closed);
            } finally {
                while (closingReads.getCount() > 0) closingReads.countDown();
            }
        });
        Thread onStaying = new Thread(() -> {
            for (int i = 0; i < 40 || closed.getCount() > 0; i++) {
                Fixtures.Buffer buffer = new Fixtures.Buffer();
                Check.equal(0, reader.readJ(staying, scene, buffer), "read on the other handle");
                ReadScenarios.checkBuffer(buffer, scene, 3, Long.MAX_VALUE, "other handle");
            }
        });
        Thread closer = new Thread(() -> {
            try {
                closingReads.await();
            } catch (InterruptedException e) {
                throw new AssertionError(e);
            }
            try {
                Check.equal(0, reader.closeFileJ(closing), "close while reading");
            } finally {
                closed.countDown();
            }
        });
        for (Thread t : new Thread[] {onClosing, onStaying, closer}) {
            t.setUncaughtExceptionHandler((thread, e) -> failure.compareAndSet(null, e));
            t.start();
        }
        for (Thread t : new Thread[] {onClosing, onStaying, closer}) {
            t.join();
        }
        if (failure.get() != null) throw new AssertionError("a thread failed", failure.get());
        Check.equal(0, reader.getWidthJ(closing), "closed handle");
        Check.equal(640, reader.getWidthJ(staying), "other handle");
        reader.closeFileJ(staying);
    }

    /** Reads until five reads after the close were refused; reads succeed until the first refusal. */
    private static void readUntilRefused(MrSidImageReader reader, long handle, Fixtures.Scene scene,
            CountDownLatch reads, CountDownLatch closed) {
        boolean refused = false;
        int refusals = 0;
        while (refusals < 5) {
            Fixtures.Buffer buffer = new Fixtures.Buffer();
            int status = reader.readJ(handle, scene, buffer);
            if (status == 0) {
                Check.isTrue(!refused, "a read after a refused one succeeded");
                ReadScenarios.checkBuffer(buffer, scene, 3, Long.MAX_VALUE, "read before the close");
                reads.countDown();
            } else {
                Check.equal(1, status, "read after the close");
                buffer.checkUntouched("read after the close");
                refused = true;
                if (closed.getCount() == 0) refusals++;
            }
        }
    }
}
