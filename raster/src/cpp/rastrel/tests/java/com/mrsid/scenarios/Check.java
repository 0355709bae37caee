package com.mrsid.scenarios;

import java.util.Objects;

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

    /** The call throws a NoSuchFieldError. */
    static void throwsNoSuchField(Runnable call, String what) {
        try {
            call.run();
        } catch (NoSuchFieldError expected) {
            return;
        }
        throw new AssertionError(what + ": no NoSuchFieldError");
    }
}
