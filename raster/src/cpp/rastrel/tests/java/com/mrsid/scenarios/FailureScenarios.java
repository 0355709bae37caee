package com.mrsid.scenarios;

import java.nio.charset.StandardCharsets;
import java.nio.file.Path;

import com.mrsid.MrSidImageReader;

/** Files that do not open, handles that are not live, refused and failing reads, missing fields. */
final class FailureScenarios {
    private FailureScenarios() {}

    static void unopenableFiles(Path work, String argument) throws Exception {
        MrSidImageReader reader = new MrSidImageReader();
        byte[] msid4 = {'m', 's', 'i', 'd', 4, 0, 0, 0};
        Object[][] cases = {
            {work.resolve("missing.sid").toString(), "missing file"},
            {Images.bytes(work, "empty.sid", new byte[0]).toString(), "empty file"},
            {Images.bytes(work, "five.sid", new byte[] {'m', 's', 'i', 'd', 3}).toString(), "5-byte file"},
            {Images.bytes(work, "msid4.sid", msid4).toString(), "\"msid\" and 4"},
            {Images.bytes(work, "text.sid", "not an image".getBytes(StandardCharsets.US_ASCII)).toString(), "text"},
            {Images.standIn(work, "bad.sid", 3, "width=zero").toString(), "stand-in that cannot be made"},
            {work.toString(), "a directory"},
            {"", "empty path"},
            {null, "null path"},
        };
        for (Object[] c : cases) {
            Check.equal(0L, reader.openFileJ((String) c[0]), (String) c[1]);
        }
    }

    /** Every query on a handle that is not live answers the refusal value and writes nothing. */
    static void checkRefused(MrSidImageReader reader, long handle, String what) {
        Check.equal(0, reader.getWidthJ(handle), what + " width");
        Check.equal(0, reader.getHeightJ(handle), what + " height");
        Check.equal(0, reader.getNumLevelsJ(handle), what + " levels");
        Check.equal(0.0, reader.getMinMagnificationJ(handle), what + " minimum magnification");
        Check.equal(0.0, reader.getMaxMagnificationJ(handle), what + " maximum magnification");
        Check.equal(-1, reader.getDimsAtMagWidth(handle, 1.0), what + " width at 1");
        Check.equal(-1, reader.getDimsAtMagHeight(handle, 1.0), what + " height at 1");
        Fixtures.Geo geo = new Fixtures.Geo();
        Check.equal(1, reader.getGeoCoordJ(handle, geo), what + " geo status");
        Check.equal(-6.0, geo.xUL + geo.yUL + geo.xRot + geo.yRot + geo.xRes + geo.yRes, what + " geo untouched");
        Fixtures.Buffer buffer = new Fixtures.Buffer();
        Check.equal(1, reader.readJ(handle, new Fixtures.Scene(0, 0, 10, 10, 1.0), buffer), what + " read status");
        buffer.checkUntouched(what);
        reader.displayBoundingBox(handle);
        Check.equal(0, reader.closeFileJ(handle), what + " close");
    }

    static void handles(Path work, String argument) throws Exception {
        MrSidImageReader reader = new MrSidImageReader();
        Path file = Images.standIn(work, "image.sid", 3, "");
        long live = reader.openFileJ(file.toString());
        Check.isTrue(live != 0, "opened");
        long[] forged = {0, -1, live + 1, live + 8, live - 16, 12345, Long.MIN_VALUE, Long.MAX_VALUE, live ^ (1L << 40)};
        for (long handle : forged) {
            checkRefused(reader, handle, "forged handle " + handle);
        }
        Check.equal(640, reader.getWidthJ(live), "the live handle is untouched");

        long closed = reader.openFileJ(file.toString());
        Check.isTrue(closed != 0 && closed != live, "second handle");
        Check.equal(0, reader.closeFileJ(closed), "close");
        Check.equal(0, reader.closeFileJ(closed), "close again");
        checkRefused(reader, closed, "closed handle");
        Check.equal(480, reader.getHeightJ(live), "the other handle still answers");
        Check.equal(0, reader.closeFileJ(live), "close the first");
        checkRefused(reader, live, "first handle closed");
    }

    static void refusals(Path work, String argument) throws Exception {
        MrSidImageReader reader = new MrSidImageReader();
        long rgb = reader.openFileJ(Images.standIn(work, "rgb.sid", 3, "").toString());
        long four = reader.openFileJ(Images.standIn(work, "four.sid", 3, "bands=4").toString());
        long wide = reader.openFileJ(Images.standIn(work, "wide.sid", 3, "type=uint16").toString());
        Check.isTrue(rgb != 0 && four != 0 && wide != 0, "opened");
        double nan = Double.NaN;
        double inf = Double.POSITIVE_INFINITY;
        Object[][] cases = {
            {rgb, null, 1, "null scene"},
            {rgb, new Fixtures.Scene(0, 0, nan, 10, 1), 50027, "width NaN"},
            {rgb, new Fixtures.Scene(0, 0, inf, 10, 1), 50027, "width infinite"},
            {rgb, new Fixtures.Scene(0, 0, 0.99, 10, 1), 50027, "width below 1"},
            {rgb, new Fixtures.Scene(0, 0, -5, 10, 1), 50027, "width negative"},
            {rgb, new Fixtures.Scene(0, 0, 10, nan, 1), 50027, "height NaN"},
            {rgb, new Fixtures.Scene(0, 0, 10, -inf, 1), 50027, "height infinite"},
            {rgb, new Fixtures.Scene(0, 0, 10, 0.5, 1), 50027, "height below 1"},
            {rgb, new Fixtures.Scene(0, 0, 10, 10, nan), 50015, "magnification NaN"},
            {rgb, new Fixtures.Scene(0, 0, 10, 10, inf), 50015, "magnification infinite"},
            {rgb, new Fixtures.Scene(0, 0, 10, 10, 0), 50015, "magnification 0"},
            {rgb, new Fixtures.Scene(0, 0, 10, 10, -0.5), 50015, "magnification negative"},
            {rgb, new Fixtures.Scene(0, 0, 50000, 50000, 1), 8, "n above 2^31 - 1"},
            {rgb, new Fixtures.Scene(0, 0, 30000, 30000, 1), 8, "3n above 2^31 - 1"},
            {rgb, new Fixtures.Scene(0, 0, 1e300, 1e300, 1), 8, "product infinite"},
            {four, new Fixtures.Scene(0, 0, 10, 10, 1), 50018, "four bands"},
            {wide, new Fixtures.Scene(0, 0, 10, 10, 1), 50016, "16-bit samples"},
        };
        for (Object[] c : cases) {
            Fixtures.Buffer buffer = new Fixtures.Buffer();
            Check.equal(c[2], reader.readJ((Long) c[0], c[1], buffer), (String) c[3]);
            buffer.checkUntouched((String) c[3]);
        }
        Check.equal(1, reader.readJ(rgb, new Fixtures.Scene(0, 0, 10, 10, 1), null), "null buffer");

        // Scenes the read itself refuses: the fields are written, the samples are 0.
        Object[][] failedReads = {
            {new Fixtures.Scene(0.4, 0, 10.2, 10, 1), 50027, "more scene columns than buffer columns"},
            {new Fixtures.Scene(600, 0, 100, 10, 1), 50014, "scene reaching beyond the image"},
            {new Fixtures.Scene(0, 0, 10, 10, 2.0), 50015, "magnification above the image's"},
        };
        for (Object[] c : failedReads) {
            Fixtures.Buffer buffer = new Fixtures.Buffer();
            Fixtures.Scene scene = (Fixtures.Scene) c[0];
            Check.equal(c[1], reader.readJ(rgb, scene, buffer), (String) c[2]);
            checkZero(buffer, scene, (String) c[2]);
        }
        for (long handle : new long[] {rgb, four, wide}) {
            reader.closeFileJ(handle);
        }
    }

    static void checkZero(Fixtures.Buffer buffer, Fixtures.Scene scene, String what) {
        int columns = (int) scene.mWidth;
        int rows = (int) scene.mHeight;
        Check.equal(columns * rows, buffer.mTotalNumPixels, what + " mTotalNumPixels");
        Check.equal(3, buffer.mNumBands, what + " mNumBands");
        for (int k = 0; k < 3; k++) {
            byte[] band = buffer.band(k);
            Check.equal(columns * rows, band.length, what + " band length");
            for (byte b : band) {
                Check.equal((byte) 0, b, what + " sample");
            }
        }
    }

    static void failingStrip(Path work, String argument) throws Exception {
        MrSidImageReader reader = new MrSidImageReader();
        long handle = reader.openFileJ(Images.standIn(work, "failing.sid", 3, "fail_strip=2 fail_status=2009").toString());
        Fixtures.Buffer buffer = new Fixtures.Buffer();
        Fixtures.Scene scene = new Fixtures.Scene(0, 0, 640, 480, 1.0);
        Check.equal(2009, reader.readJ(handle, scene, buffer), "status of the failing strip");
        // Strips are 64 rows high: the first strip is there, every later row is 0.
        ReadScenarios.checkBuffer(buffer, scene, 3, 64, "failed read");
        Fixtures.Buffer again = new Fixtures.Buffer();
        Check.equal(0, reader.readJ(handle, scene, again), "the next read");
        ReadScenarios.checkBuffer(again, scene, 3, Long.MAX_VALUE, "next read");
        reader.closeFileJ(handle);
    }

    /**
     * The same scene read whole, then again failing at its second strip: the failed read's rows below its first
     * strip are 0, as after a failure on its own, and hold nothing of the read before.
     */
    static void failingStripAfterARead(Path work, String argument) throws Exception {
        MrSidImageReader reader = new MrSidImageReader();
        // The whole read decodes 8 strips of 64 rows: the 10th strip is the second of the next read.
        long handle = reader.openFileJ(Images.standIn(work, "failing.sid", 3, "fail_strip=10 fail_status=2009").toString());
        Fixtures.Scene scene = new Fixtures.Scene(0, 0, 640, 480, 1.0);
        Fixtures.Buffer whole = new Fixtures.Buffer();
        Check.equal(0, reader.readJ(handle, scene, whole), "the whole read");
        ReadScenarios.checkBuffer(whole, scene, 3, Long.MAX_VALUE, "whole read");
        Fixtures.Buffer failed = new Fixtures.Buffer();
        Check.equal(2009, reader.readJ(handle, scene, failed), "status of the failing strip");
        ReadScenarios.checkBuffer(failed, scene, 3, 64, "failed read");
        reader.closeFileJ(handle);
    }

    /**
     * The second band's array cannot be made (the bridge's test seam fails it as an exhausted JVM would):
     * readJ throws OutOfMemoryError and the buffer keeps the arrays and geometry of the read before.
     */
    static void failingBandArray(Path work, String argument) throws Exception {
        MrSidImageReader reader = new MrSidImageReader();
        long handle = reader.openFileJ(Images.standIn(work, "image.sid", 3, "fail_array=5").toString());
        Fixtures.Buffer buffer = new Fixtures.Buffer();
        Check.equal(0, reader.readJ(handle, new Fixtures.Scene(0, 0, 30, 20, 1.0), buffer), "first read");
        byte[][] bands = {buffer.band1, buffer.band2, buffer.band3};
        int[] geometry = {buffer.mTotalNumColumns, buffer.mTotalNumRows, buffer.mWindowRowOffset,
            buffer.mWindowColumnOffset, buffer.mWindowNumRows, buffer.mWindowNumColumns, buffer.mTotalNumPixels,
            buffer.mNumBands};
        byte[] firstBand = bands[0].clone();
        // The first read made arrays 1 to 3: the next read's first array is the fourth, its second the fifth.
        boolean thrown = false;
        try {
            reader.readJ(handle, new Fixtures.Scene(5, 5, 10, 8, 1.0), buffer);
        } catch (OutOfMemoryError expected) {
            thrown = true;
        }
        Check.isTrue(thrown, "OutOfMemoryError from the failing array");
        Check.isTrue(buffer.band1 == bands[0] && buffer.band2 == bands[1] && buffer.band3 == bands[2],
            "the buffer keeps its arrays");
        Check.isTrue(java.util.Arrays.equals(firstBand, buffer.band1), "the first band's samples unchanged");
        int[] after = {buffer.mTotalNumColumns, buffer.mTotalNumRows, buffer.mWindowRowOffset,
            buffer.mWindowColumnOffset, buffer.mWindowNumRows, buffer.mWindowNumColumns, buffer.mTotalNumPixels,
            buffer.mNumBands};
        Check.isTrue(java.util.Arrays.equals(geometry, after), "the buffer keeps its geometry");
        // The seam fails once: the read after it fills the buffer.
        Check.equal(0, reader.readJ(handle, new Fixtures.Scene(5, 5, 10, 8, 1.0), buffer), "the next read");
        Check.equal(10, buffer.mTotalNumColumns, "the next read's columns");
        Check.equal(80, buffer.band2.length, "the next read's second band");
        reader.closeFileJ(handle);
    }

    static void missingFields(Path work, String argument) throws Exception {
        MrSidImageReader reader = new MrSidImageReader();
        long handle = reader.openFileJ(Images.standIn(work, "image.sid", 3, "").toString());
        Fixtures.Scene scene = new Fixtures.Scene(10, 20, 30, 40, 1.0);

        Fixtures.BufferWithoutTotal partial = new Fixtures.BufferWithoutTotal();
        Check.throwsNoSuchField(() -> reader.readJ(handle, scene, partial), "buffer without mTotalNumPixels");
        Check.equal(30, partial.mTotalNumColumns, "mTotalNumColumns written");
        Check.equal(40, partial.mTotalNumRows, "mTotalNumRows written");
        Check.equal(0, partial.mWindowRowOffset, "mWindowRowOffset written");
        Check.equal(0, partial.mWindowColumnOffset, "mWindowColumnOffset written");
        Check.equal(40, partial.mWindowNumRows, "mWindowNumRows written");
        Check.equal(30, partial.mWindowNumColumns, "mWindowNumColumns written");
        Check.equal(3, partial.mNumBands, "mNumBands written after the missing field");
        ReadScenarios.checkSamples(new byte[][] {partial.band1, partial.band2, partial.band3}, scene, 3,
            Long.MAX_VALUE, "buffer without mTotalNumPixels");

        Fixtures.Buffer untouched = new Fixtures.Buffer();
        Check.throwsNoSuchField(() -> reader.readJ(handle, new Fixtures.SceneWithIntWidth(), untouched),
            "scene with an int mWidth");
        untouched.checkUntouched("scene with an int mWidth");

        Fixtures.Buffer afterwards = new Fixtures.Buffer();
        Check.equal(0, reader.readJ(handle, scene, afterwards), "the handle still reads");
        ReadScenarios.checkBuffer(afterwards, scene, 3, Long.MAX_VALUE, "read after the errors");
        reader.closeFileJ(handle);
    }
}
