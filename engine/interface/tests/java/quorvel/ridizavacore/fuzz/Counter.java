package quorvel.ridizavacore.fuzz;

/** A running count of calls into the engine. */
final class Counter {
    private long value;

    void add(long n) {
        value += n;
    }

    long value() {
        return value;
    }
}
