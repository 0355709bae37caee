package lumbrix.probe;

/** A class the launcher is told to start that has no main method. */
public final class NoMain {
    private NoMain() {}

    public static void run(String[] args) {
        System.out.println("probe never " + args.length);
    }
}
