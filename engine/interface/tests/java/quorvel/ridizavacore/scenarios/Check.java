package quorvel.ridizavacore.scenarios;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Objects;

import quorvel.ridizavacore.RIDizavaResult;

/** Assertions for the scenarios; a failed check ends the scenario's JVM with status 1. */
final class Check {
    private Check() {}

    static void equal(Object expected, Object actual, String what) {
        if (!Objects.equals(expected, actual)) {
            throw new AssertionError(what + ": expected <" + expected + "> but was <" + actual + ">");
        }
    }

    static void isTrue(boolean condition, String what) {
        if (!condition) throw new AssertionError(what);
    }

    /** The file holds exactly the golden file's bytes; otherwise it is printed and the check fails. */
    static void sameBytes(String golden, Path actualFile) throws java.io.IOException {
        byte[] expected = Files.readAllBytes(Path.of(golden));
        byte[] actual = Files.readAllBytes(actualFile);
        if (!Arrays.equals(expected, actual)) {
            System.out.println("---- " + actualFile + " ----");
            System.out.print(new String(actual, StandardCharsets.UTF_8));
            throw new AssertionError(actualFile + " differs from " + golden);
        }
    }

    /** The call succeeded: id 0 and the message left as it was before the call. */
    static void succeeded(RIDizavaResult r, String messageBefore, String what) {
        equal(0, r.id, what + " id");
        equal(messageBefore, r.message, what + " message untouched");
    }

    /** The call failed with exactly this text. */
    static void failed(RIDizavaResult r, String message, String what) {
        equal(1, r.id, what + " id");
        equal(message, r.message, what + " message");
    }
}
