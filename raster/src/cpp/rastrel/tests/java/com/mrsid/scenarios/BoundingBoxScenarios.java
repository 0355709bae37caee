package com.mrsid.scenarios;

import java.io.ByteArrayOutputStream;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.List;

import com.mrsid.LTIImage;
import com.mrsid.MrSidImageReader;

/** displayBoundingBox prints through the C library's standard output, seen here from a child JVM. */
final class BoundingBoxScenarios {
    private BoundingBoxScenarios() {}

    /** The child: prints the box of the file once, then asks for it on closed and forged handles. */
    public static void main(String[] args) {
        MrSidImageReader reader = new MrSidImageReader();
        long handle = reader.openFileJ(args[0]);
        reader.displayBoundingBox(handle);
        reader.displayBoundingBox(handle + 8);
        reader.displayBoundingBox(0);
        reader.displayBoundingBox(-1);
        reader.closeFileJ(handle);
        reader.displayBoundingBox(handle);
        System.exit(handle != 0 ? 0 : 3);
    }

    static void childOutput(Path work, String argument) throws Exception {
        Path file = Images.standIn(work, "box.sid", 3, "width=640 height=480");
        String java = Path.of(System.getProperty("java.home"), "bin", "java").toString();
        ProcessBuilder builder = new ProcessBuilder(List.of(java, "-Xcheck:jni",
            "-D" + LTIImage.LIBRARY_PROPERTY + "=" + System.getProperty(LTIImage.LIBRARY_PROPERTY),
            "-cp", System.getProperty("java.class.path"), BoundingBoxScenarios.class.getName(), file.toString()));
        builder.redirectError(ProcessBuilder.Redirect.INHERIT);
        Process child = builder.start();
        ByteArrayOutputStream output = new ByteArrayOutputStream();
        try (InputStream in = child.getInputStream()) {
            in.transferTo(output);
        }
        Check.equal(0, child.waitFor(), "child exit status");
        Check.equal("Image height=480 width=640\n\n", output.toString(StandardCharsets.UTF_8), "child output");
    }
}
