package quorvel.ridizavacore.fuzz;

import static quorvel.ridizavacore.RIDizavaAdapter.*;

import java.lang.reflect.Array;
import java.lang.reflect.InvocationTargetException;
import java.util.StringJoiner;

import quorvel.ridizavacore.RIDizavaResult;
import quorvel.ridizavacore.scenarios.KineticsScenarios;
import quorvel.ridizavacore.scenarios.NetworkScenarios;

/**
 * One step of an episode: a single export call with its arguments, or a compound step (start a run,
 * build a model, run a valid hour) that either completes or stops at its first failed call.
 */
final class Step {
    /** What a compound step does; throws when one of its calls fails. */
    interface Action {
        void run();
    }

    final String export;     // the export called, or null for a compound step
    final Object[] args;
    final String text;
    private final Action action;

    private Step(String export, Object[] args, String text, Action action) {
        this.export = export;
        this.args = args;
        this.text = text;
        this.action = action;
    }

    static Step call(String export, Object... args) {
        StringJoiner list = new StringJoiner(", ", export + "(", ")");
        for (Object a : args) list.add(format(a));
        return new Step(export, args, list.toString(), null);
    }

    static Step compound(String text, Action action) {
        return new Step(null, null, text, action);
    }

    boolean isCompound() {
        return export == null;
    }

    /**
     * Runs the step into r: a call's result as the engine sets it, a compound step's as id 0 or id 1
     * with the failure. Returns what the export returned, or the exception it threw.
     */
    Object run(RIDizavaResult r) {
        if (isCompound()) {
            try {
                action.run();
                r.id = 0;
            } catch (RuntimeException | AssertionError e) {
                r.id = 1;
                r.message = e.getMessage();
            }
            return null;
        }
        Object[] all = new Object[args.length + 1];
        System.arraycopy(args, 0, all, 0, args.length);
        all[args.length] = r;
        try {
            return Exports.METHODS.get(export).invoke(null, all);
        } catch (InvocationTargetException e) {
            return e.getCause();
        } catch (IllegalAccessException e) {
            throw new IllegalStateException(e);
        }
    }

    /** A step's arguments as Java source, long arrays and texts shortened. */
    static String format(Object a) {
        if (a == null) return "null";
        if (a instanceof Integer i) {
            if (i == Integer.MAX_VALUE) return "Integer.MAX_VALUE";
            if (i == Integer.MIN_VALUE) return "Integer.MIN_VALUE";
            return i.toString();
        }
        if (a instanceof Double d) {
            if (d.isNaN()) return "Double.NaN";
            if (d == Double.POSITIVE_INFINITY) return "Double.POSITIVE_INFINITY";
            if (d == Double.NEGATIVE_INFINITY) return "Double.NEGATIVE_INFINITY";
            if (d == Double.MAX_VALUE) return "Double.MAX_VALUE";
            if (d == Double.MIN_VALUE) return "Double.MIN_VALUE";
            return d.toString();
        }
        if (a instanceof String s) return quoted(s);
        if (a.getClass().isArray()) {
            int n = Array.getLength(a);
            String type = a.getClass().getComponentType().getSimpleName();
            StringJoiner list = new StringJoiner(", ", "{", n > 12 ? ", ...}" : "}");
            for (int i = 0; i < Math.min(n, 12); i++) list.add(format(Array.get(a, i)));
            return "new " + type + "[]" + (n > 12 ? "/*" + n + " long*/" : "") + " " + list;
        }
        return a.toString();
    }

    private static String quoted(String s) {
        if (s.length() > 40 && s.chars().allMatch(c -> c == s.charAt(0)))
            return quoted(s.substring(0, 1)) + ".repeat(" + s.length() + ")";
        StringBuilder q = new StringBuilder("\"");
        for (char c : s.toCharArray()) {
            if (c == '"' || c == '\\') q.append('\\').append(c);
            else if (c < 0x20 || c > 0x7e) q.append(String.format("\\u%04x", (int) c));
            else q.append(c);
        }
        if (s.length() > 80) return q.substring(0, 60) + "...\"/*" + s.length() + " chars*/";
        return q.append('"').toString();
    }

    // ---- compound steps every episode uses

    /** A new run: teardown of whatever is there, log, init, the settings that outlive a teardown, the model. */
    static Step[] start(Model model, Paths paths) {
        return new Step[] {
            compound("end the run there may be", () -> jniFinalizeCompute(new RIDizavaResult())),
            call("jniSetLogFilename", paths.log, paths.log.length()),
            call("jniInit", 2),
            compound("settings as at the start of a run", () -> defaults(paths.kineticsRoot)),
            compound("build the " + model.name().toLowerCase().replace('_', ' ') + " model",
                    () -> model.build(paths.kineticsRoot)),
        };
    }

    /** Settings that survive a teardown, put back so that every episode starts alike. */
    private static void defaults(String root) {
        ok("jniSetNumThreads", r -> jniSetNumThreads(1, r));
        ok("jniSetSolutionOrder", r -> jniSetSolutionOrder(1, r));
        ok("jniSetConservationType", r -> jniSetConservationType(1, r));
        ok("jniSetFlowComputeType", r -> jniSetFlowComputeType(2, r));
        ok("jniSetResThermalMixing", r -> jniSetResThermalMixing(true, r));
        ok("jniSetICInterpMethod", r -> jniSetICInterpMethod(1, 1, r));
        ok("jniSetICInterpMethod", r -> jniSetICInterpMethod(2, 1, r));
        ok("jniSetPathwaysTemperature", r -> jniSetPathwaysTemperature(false, r));
        ok("jniSetPathwaysNSM1", r -> jniSetPathwaysNSM1(false, r));
        ok("jniSetPathwaysGC", r -> jniSetPathwaysGC(false, r));
        ok("jniSetDerivedVars", r -> jniSetDerivedVars(false, r));
        KineticsScenarios.paths(root);
    }

    private static void ok(String what, NetworkScenarios.Call call) {
        NetworkScenarios.ok(what, call);
    }
}
