package quorvel.ridizavacore.fuzz;

import java.lang.reflect.Method;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.SplittableRandom;

/**
 * Arguments for one export: plausible values drawn from the model's ids and sizes by each argument's
 * role, then some of them swapped for odd values of their type (nulls, short and long arrays, negative
 * and huge counts, 2^31-1 indexes, NaN and infinities, empty, long and non-ASCII texts).
 */
final class Gen {
    private static final int MAX = Integer.MAX_VALUE, MIN = Integer.MIN_VALUE;
    private static final int[] ODD_INTS = {-1, -1, 0, 1, MAX, MAX, MAX, MIN, MIN, MAX - 1, -2, 99, 1 << 20,
            (1 << 20) + 1, 1 << 24, 16777217, 1000000, 65536, 7};
    private static final double[] ODD_REALS = {Double.NaN, Double.POSITIVE_INFINITY, Double.NEGATIVE_INFINITY, -0.0,
            0.0, 1e300, -1e300, Double.MIN_VALUE, Double.MAX_VALUE, -9999, -1, 1e-300, 1e9};
    private static final String[] ODD_TEXTS = {null, "", "x".repeat(500), "y".repeat(5000), "Zürich See",
            "\uD83C\uDF0A Welle", "日本語の湖", "a\u0000b", " ", "%s%n"};

    private final SplittableRandom rng;
    private final Model model;
    private final Paths paths;
    private final double oddness;

    private int sdIndex;       // the subdomain chosen last (index into model.subdomains), or -1
    private int count;         // the plausible count chosen last
    private String text = "";  // the text chosen last

    Gen(SplittableRandom rng, Model model, Paths paths, double oddness) {
        this.rng = rng;
        this.model = model;
        this.paths = paths;
        this.oddness = oddness;
    }

    /** Arguments for the export, the result object not included. */
    Object[] arguments(String export) {
        sdIndex = -1;
        count = 1;
        text = "";
        String roles = Exports.ROLES.get(export);
        Object[] args;
        if (roles.equals("geometry")) args = geometry();
        else if (roles.equals("tables")) args = tables();
        else {
            String[] tokens = roles.isEmpty() ? new String[0] : roles.split(" ");
            args = new Object[tokens.length];
            for (int i = 0; i < tokens.length; i++) args[i] = value(tokens[i]);
        }
        if (rng.nextDouble() < 0.3) return args;  // all plausible
        Method m = Exports.METHODS.get(export);
        Class<?>[] types = m.getParameterTypes();
        for (int i = 0; i < args.length; i++)
            if (rng.nextDouble() < oddness) args[i] = odd(types[i], args[i]);
        return args;
    }

    // ---- plausible values by role

    private Object value(String role) {
        if (role.contains("@") || role.startsWith("ints:") || role.startsWith("reals")) return array(role);
        switch (role) {
            case "sd": return subdomain();
            case "bc": return pick(model.boundaries, 77);
            case "jn": return pick(model.junctions, 9);
            case "ms": return pick(model.stations, 5);
            case "rg": return pick(model.regions, 1);
            case "mi": return pick(model.injections, 40);
            case "cn": return constituent();
            case "par": return pickInt(12, 10, 11, 20, 123, 313, 1002, 1004, 99, 1, 1001, 2);
            case "count": return count = pickInt(1, 1, 2, 2, 3, 0, 4);
            case "series": return count = pickInt(5, 25, 2, 1, 3);
            case "ncells": return count = sdIndex >= 0 ? model.cells[sdIndex] : pickInt(2, 4);
            case "nfaces": return count = sdIndex >= 0 ? model.faces[sdIndex] : pickInt(3, 5);
            case "idx": return pickInt(0, 0, 0, 1, 2);
            case "cell": return rng.nextInt(sdIndex >= 0 ? model.cells[sdIndex] : 4);
            case "code": return pickInt(1, 1, 2, 2, 3, 0, -1, 4);
            case "dtype": return pickInt(1, 2, 3, 3);
            case "hstep": return rng.nextInt(model.hours);
            case "substep": return rng.nextInt(model.substeps);
            case "slot": return rng.nextInt(7);
            case "units": return pickInt(2, 2, 1);
            case "threads": return pickInt(1, 1, 2);
            case "offset": return pickInt(0, 0, 1, 2);
            case "hydrocode": return -1 - rng.nextInt(9);
            case "metcode": return 1 + rng.nextInt(6);
            case "bctype": return pickInt(1, 2, 3, 4, 9, 11);
            case "buflen": return pickInt(65, 65, 5, 0, 32);
            case "len": return text == null ? 0 : text.length();
            case "bool": return rng.nextBoolean();
            case "real": return pickReal(0, 0.5, 1, 5, 10, 20, 100, 1e-5, 1.047, -9999);
            case "elev": return 100 + 8 * rng.nextDouble();
            case "flow": return pickReal(0, 0.5, 1, 5, 6, 10);
            case "storage": return pickReal(model.storage, model.storage, 1, 0);
            case "pos": return pickReal(1, 2, 3);
            case "volume": return pickReal(10, 60, 110, 1010, 20000);
            case "area": return pickReal(1, 10, 60, 610, 10000);
            case "angle": return pickReal(45, 10, 80);
            case "dt": return pickReal(3600, 900, 1800, 3600);
            case "name": return text = pick("Reach A", "Lake", "Confluence", "Airport", "B");
            case "logpath": return text = paths.log(rng);
            case "parampath": return text = paths.params(rng);
            case "lib": return text = pick("Temperature", "NSM1", "General Constituent Simulation Module", "DAZO");
            case "date": return pick("2026-06-01, 00:00", "2026-06-02, 00:00", "2000-01-01, 00:00",
                    "2000-01-01, 02:00", "2026-02-30, 00:00");
            default: throw new IllegalArgumentException("unknown role " + role);
        }
    }

    /** "ints:ROLE@", "ints:ROLE:K", "reals@", "reals:ROLE@", "elevs@", "bools@". */
    private Object array(String role) {
        String[] parts = role.replace("@", "").split(":");
        int n = role.endsWith("@") ? Math.max(0, Math.min(count, 64)) : Integer.parseInt(parts[parts.length - 1]);
        switch (parts[0]) {
            case "ints": {
                int[] a = new int[n];
                for (int i = 0; i < n; i++) a[i] = (Integer) element(parts[1]);
                return a;
            }
            case "reals": {
                double[] a = new double[n];
                String each = parts.length > 1 ? parts[1] : "real";
                for (int i = 0; i < n; i++) a[i] = (Double) value(each);
                return a;
            }
            case "elevs": {
                double[] a = new double[n];
                for (int i = 0; i < n; i++) a[i] = 101 + 2 * i;
                return a;
            }
            case "bools": {
                boolean[] a = new boolean[n];
                for (int i = 0; i < n; i++) a[i] = rng.nextBoolean();
                return a;
            }
            default: throw new IllegalArgumentException("unknown array role " + role);
        }
    }

    private Object element(String role) {
        switch (role) {
            case "element": return pickInt(-1, -1, model.subdomains[rng.nextInt(model.subdomains.length)],
                    model.junctions[rng.nextInt(model.junctions.length)]);
            case "small": return pickInt(0, 1, 2);
            case "sd": return pick(model.subdomains, 5);
            default: return value(role);
        }
    }

    private int subdomain() {
        if (rng.nextDouble() < 0.9) {
            sdIndex = rng.nextInt(model.subdomains.length);
            return model.subdomains[sdIndex];
        }
        return pickInt(99, 2, 0, -1);
    }

    private int constituent() {
        if (model.constituents.length > 0 && rng.nextDouble() < 0.6) return pick(model.constituents, 1);
        return rng.nextDouble() < 0.8 ? pick(Model.KNOWN_CONSTITUENTS, 1) : pickInt(700, 42, 0, -1, 3);
    }

    /** A chain of cells with an inflow and an outflow face, laid out as a reach or as a lake's layers. */
    private Object[] geometry() {
        int sd = subdomain();
        int type = sdIndex >= 0 && rng.nextDouble() < 0.8 ? model.types[sdIndex] : pickInt(1, 2, 3);
        int n = sdIndex >= 0 && rng.nextDouble() < 0.5 ? model.cells[sdIndex] : 1 + rng.nextInt(5);
        int nFaces = n + 1, internal = n - 1;
        int[][] faceCells = new int[nFaces][];
        for (int f = 0; f < internal; f++) faceCells[f] = new int[] {f, f + 1};
        int[][] cellFaces = new int[n][];
        if (type == 2) {
            faceCells[internal] = new int[] {-1, n - 1};
            faceCells[internal + 1] = new int[] {n - 1, -1};
            for (int c = 0; c < n; c++) {
                List<Integer> list = new ArrayList<>();
                if (c > 0) list.add(c - 1);
                if (c < n - 1) list.add(c);
                if (c == n - 1) { list.add(internal); list.add(internal + 1); }
                cellFaces[c] = faces(list);
            }
        } else {
            faceCells[internal] = new int[] {-1, 0};
            faceCells[internal + 1] = new int[] {n - 1, -1};
            for (int c = 0; c < n; c++)
                cellFaces[c] = faces(List.of(c == 0 ? internal : c - 1, c == n - 1 ? internal + 1 : c));
        }
        int[] bcIds = {pick(model.boundaries, 10), pick(model.boundaries, 11)};
        double[] lengths = new double[n];
        Arrays.fill(lengths, type == 2 ? 2.0 : 100.0);
        return new Object[] {sd, type, n, nFaces, internal, faceCells, cellFaces, bcIds, lengths};
    }

    private static int[] faces(List<Integer> list) {
        int[] row = new int[12];
        Arrays.fill(row, MAX);
        for (int i = 0; i < list.size(); i++) row[i] = list.get(i);
        return row;
    }

    /** Elevation-storage and elevation-area tables that rise with the elevation. */
    private Object[] tables() {
        int sd = subdomain();
        int nStor = 2 + rng.nextInt(3), nArea = 2 + rng.nextInt(3);
        double[][] stor = new double[nStor][], area = new double[nArea][];
        for (int i = 0; i < nStor; i++) stor[i] = new double[] {100 + 8.0 * i / (nStor - 1), 80000.0 * i / (nStor - 1)};
        for (int i = 0; i < nArea; i++) area[i] = new double[] {100 + 8.0 * i / (nArea - 1), 1 + 9999.0 * i};
        return new Object[] {sd, nStor, stor, nArea, area, pickInt(1, 1, 2, 3)};
    }

    // ---- odd values by type

    private Object odd(Class<?> type, Object plausible) {
        if (type == int.class) return oddInt(plausible);
        if (type == double.class) return ODD_REALS[rng.nextInt(ODD_REALS.length)];
        if (type == boolean.class) return rng.nextBoolean();
        if (type == String.class) return ODD_TEXTS[rng.nextInt(ODD_TEXTS.length)];
        if (type == int[].class) return oddArray((int[]) plausible, int[].class);
        if (type == double[].class) return oddArray((double[]) plausible, double[].class);
        if (type == boolean[].class) return oddArray((boolean[]) plausible, boolean[].class);
        if (type == int[][].class || type == double[][].class) return oddRows((Object[]) plausible);
        throw new IllegalArgumentException("no odd values for " + type);
    }

    private int oddInt(Object plausible) {
        int p = (Integer) plausible;
        switch (rng.nextInt(4)) {
            case 0: return p + (rng.nextBoolean() ? 1 : -1);
            case 1: return rng.nextInt();
            default: return ODD_INTS[rng.nextInt(ODD_INTS.length)];
        }
    }

    private Object oddArray(Object plausible, Class<?> type) {
        int length = plausible == null ? 0 : java.lang.reflect.Array.getLength(plausible);
        switch (rng.nextInt(6)) {
            case 0: return null;
            case 1: return resized(plausible, type, 0);
            case 2: return resized(plausible, type, Math.max(0, length - 1));
            case 3: return resized(plausible, type, length + 1 + (rng.nextInt(8) == 0 ? 100000 : 0));
            default: {
                Object copy = resized(plausible, type, Math.max(1, length));
                int i = rng.nextInt(java.lang.reflect.Array.getLength(copy));
                if (copy instanceof int[] a) a[i] = ODD_INTS[rng.nextInt(ODD_INTS.length)];
                else if (copy instanceof double[] a) a[i] = ODD_REALS[rng.nextInt(ODD_REALS.length)];
                return copy;
            }
        }
    }

    private static Object resized(Object array, Class<?> type, int length) {
        Object copy = java.lang.reflect.Array.newInstance(type.getComponentType(), length);
        if (array != null)
            System.arraycopy(array, 0, copy, 0, Math.min(length, java.lang.reflect.Array.getLength(array)));
        return copy;
    }

    private Object oddRows(Object[] rows) {
        if (rows == null || rng.nextInt(5) == 0) return null;
        Object[] copy = Arrays.copyOf(rows, Math.max(0, rows.length + pickInt(-1, 0, 0, 1)));
        if (copy.length == 0) return copy;
        int i = rng.nextInt(copy.length);
        Object row = copy[i] != null ? copy[i] : rows[0];
        if (row == null) return copy;
        copy[i] = switch (rng.nextInt(3)) {
            case 0 -> null;
            case 1 -> oddArray(row, row.getClass());
            default -> resized(row, row.getClass(), Math.max(0, java.lang.reflect.Array.getLength(row) - 1));
        };
        return copy;
    }

    // ---- picking

    private int pick(int[] values, int fallback) {
        return values.length == 0 ? fallback : values[rng.nextInt(values.length)];
    }

    private int pickInt(int... values) {
        return values[rng.nextInt(values.length)];
    }

    private double pickReal(double... values) {
        return values[rng.nextInt(values.length)];
    }

    @SafeVarargs
    private <T> T pick(T... values) {
        return values[rng.nextInt(values.length)];
    }
}
