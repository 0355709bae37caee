package quorvel.ridizavacore;

/**
 * Outcome of one call into the engine. Every native method of
 * {@link RIDizavaAdapter} takes one of these as its last argument; the
 * native side sets {@code id} (0 success, 1 failure) and, on failure only,
 * replaces {@code message} with the engine's error text. Both fields are
 * looked up by name from native code, so they must keep their names and types.
 */
public final class RIDizavaResult {

    /** 0 after a successful call, 1 after a failed one; -1 until native code sets it. */
    public int id;

    /** Error text of the last failed call; left untouched by a successful call. */
    public String message;

    /** Creates a result that native code has not touched yet (id -1, empty message). */
    public RIDizavaResult() {
        this.id = -1;
        this.message = "";
    }

    @Override
    public String toString() {
        return "RIDizavaResult{id=" + id + ", message=" + (message == null ? "null" : "\"" + message + "\"") + "}";
    }
}
