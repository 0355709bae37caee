package quorvel.ridizavacore.scenarios;

import static quorvel.ridizavacore.RIDizavaAdapter.*;

import java.nio.file.Path;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.Map;

import quorvel.ridizavacore.RIDizavaResult;

/**
 * Call sequences that once ended the JVM: a reservoir without its tables, re-declared geometry,
 * index arithmetic on host values and counts without a ceiling. Each row runs in its own JVM; every
 * call in it must fail cleanly (id 1, a text of the engine's own) and leave the model as it was.
 */
final class CrashScenarios {
    private CrashScenarios() {}

    private static final int BIG = Integer.MAX_VALUE;
    private static final int END = NetworkScenarios.END;
    private static final int LAKE = ReservoirScenarios.LAKE;

    interface Row {
        void run(Path dir, String root) throws Exception;
    }

    private static final Map<String, Row> ROWS = new LinkedHashMap<>();

    static {
        ROWS.put("lake_without_tables", (dir, root) -> {
            NetworkScenarios.start(dir.resolve("compute.log"), 2);
            bareLake(4);
            expectFailure("initial volumes", r -> jniSetInitialCellVolumes(r), "tables");
            expectFailure("a step", r -> jniComputeStep(0, 0, r), "Subdomain: Lake");
        });
        ROWS.put("lake_ids_declared_again", (dir, root) -> {
            NetworkScenarios.start(dir.resolve("compute.log"), 2);
            ReservoirScenarios.build(root);
            bareLake(4);
            expectFailure("initial volumes", r -> jniSetInitialCellVolumes(r), "tables");
            expectFailure("a step", r -> jniComputeStep(0, 0, r), null);
            expectFailure("device split", r -> jniComputeTCDFlows(LAKE, 0, 301, 3, new double[3], new double[3], 1.0,
                    5.0, r), null);
        });
        ROWS.put("lake_new_layer_count", (dir, root) -> {
            NetworkScenarios.start(dir.resolve("compute.log"), 2);
            ReservoirScenarios.build(root);
            String before = lakeSnapshot();
            for (int layers : new int[] {6, 2}) {
                expectFailure(layers + " layers", r -> lakeGeometry(layers, r), "in use");
                Check.equal(before, lakeSnapshot(), "the lake after " + layers + " layers were refused");
            }
            NetworkScenarios.ok("initial volumes", r -> jniSetInitialCellVolumes(r));
            NetworkScenarios.ok("a step", r -> jniComputeStep(0, 0, r));
        });
        ROWS.put("device_index_max", (dir, root) -> {
            NetworkScenarios.start(dir.resolve("compute.log"), 2);
            ReservoirScenarios.build(root);
            NetworkScenarios.ok("a step", r -> jniComputeStep(0, 0, r));
            String before = lakeSnapshot();
            Map<String, NetworkScenarios.Call> calls = new LinkedHashMap<>();
            calls.put("inlet levels", r -> jniGetNumTCDInletLevels(LAKE, BIG, r));
            calls.put("inlet elevations", r -> jniGetTCDInletElevs(LAKE, BIG, 3, r));
            calls.put("inlet values", r -> jniGetWQConstituentValTCDInlets(LAKE, 301, BIG, 3, r));
            calls.put("optimised value", r -> jniGetWQConstituentValTCDOptimized(LAKE, BIG, r));
            calls.put("gates", r -> jniSetShastaTCDInfo(LAKE, BIG, new int[4], new int[3], new int[3], new int[3], r));
            calls.put("device split", r -> jniComputeTCDFlows(LAKE, BIG, 301, 3, new double[3], new double[3], 1.0, 5.0,
                    r));
            calls.put("device data", r -> jniSetResTCDData(LAKE, BIG, new int[] {0, 1}, 1, new double[] {101},
                    new boolean[1], new double[1], new double[1], new double[] {1}, 0, r));
            calls.put("device levels", r -> jniSetResTCDElev(LAKE, BIG, 1, new double[] {101}, r));
            calls.put("device again", r -> jniReallocateResTCDData(LAKE, BIG, 1, new double[] {101}, r));
            calls.put("outlet", r -> jniSetResOutletData(LAKE, BIG, 1, new double[] {101}, new double[] {1}, r));
            calls.put("outlet element", r -> jniSetResTCDData(LAKE, 0, new int[] {0, BIG}, 1, new double[] {101},
                    new boolean[1], new double[1], new double[1], new double[] {1}, 0, r));
            calls.put("pathway", r -> jniGetWQPathwayVal(LAKE, BIG, 4, r));
            calls.put("derived", r -> jniGetWQDerivedVarVal(LAKE, BIG, 4, r));
            calls.put("cell override", r -> jniSetWQConstituentValCell(301, LAKE, BIG, 1.0, r));
            calls.put("state slot", r -> jniSaveState(BIG, r));
            calls.put("restore slot", r -> jniRestoreState(BIG, r));
            calls.put("step", r -> jniComputeStep(BIG, BIG, r));
            calls.put("pathway name", r -> jniGetPathwayName(BIG, 65, r));
            for (Map.Entry<String, NetworkScenarios.Call> call : calls.entrySet()) {
                RIDizavaResult r = new RIDizavaResult();
                call.getValue().run(r);
                String what = call.getKey() + " (" + r.message + ")";
                if (!call.getKey().equals("pathway name")) Check.equal(1, r.id, what);
                Check.isTrue(r.message == null || !r.message.contains("-2147483648"), what + " wrapped around");
                Check.equal(before, lakeSnapshot(), "the lake after " + call.getKey());
            }
        });
        ROWS.put("geometry_end_face_row", (dir, root) -> {
            NetworkScenarios.start(dir.resolve("compute.log"), 2);
            NetworkScenarios.ok("subdomains", r -> jniSetWQSubdomainIds(1, new int[] {LAKE}, r));
            RIDizavaResult r = new RIDizavaResult();
            jniSetSubDomainGeo(LAKE, 2, 2, 2, 0, new int[][] {{-1, 0}, {1, -1}},
                    new int[][] {{0, END, 1, END, END, END, END, END, END, END, END, END}, NetworkScenarios.faces(1)},
                    new int[] {12, 13}, new double[] {2, 3}, r);
            Check.equal(1, r.id, "face row {0, END, 1, END} (" + r.message + ")");
            Check.equal("RIDizava error: Geometry of subdomain : cell 0 names face 2147483647, outside the 2 faces",
                    r.message, "its text");
        });
        ROWS.put("outlet_count_huge", (dir, root) -> {
            NetworkScenarios.start(dir.resolve("compute.log"), 2);
            ReservoirScenarios.build(root);
            String before = lakeSnapshot();
            for (int n : new int[] {BIG, (1 << 20) + 1}) {
                expectFailure("parent outlets " + n, r -> jniSetNumResParentOutletElems(LAKE, n, r), "ceiling");
                Check.equal(before, lakeSnapshot(), "the lake after " + n + " parent outlets");
            }
            NetworkScenarios.ok("outlet boundary again", r -> jniSetResOutletBCData(LAKE, 1, new int[] {202}, r));
            NetworkScenarios.ok("a step", r -> jniComputeStep(0, 0, r));
        });
        ROWS.put("device_count_huge", (dir, root) -> {
            NetworkScenarios.start(dir.resolve("compute.log"), 2);
            ReservoirScenarios.build(root);
            String before = lakeSnapshot();
            for (int n : new int[] {16777217, (1 << 20) + 1, BIG}) {
                expectFailure("devices " + n, r -> jniSetNumResTCDs(LAKE, n, r), "ceiling");
                Check.equal(before, lakeSnapshot(), "the lake after " + n + " devices");
            }
            NetworkScenarios.ok("a step", r -> jniComputeStep(0, 0, r));
        });
        ROWS.put("cell_count_huge", (dir, root) -> {
            NetworkScenarios.start(dir.resolve("compute.log"), 2);
            NetworkScenarios.ok("subdomains", r -> jniSetWQSubdomainIds(1, new int[] {LAKE}, r));
            int cells = (1 << 24) + 1;
            expectFailure("cells", r -> jniSetSubDomainGeo(LAKE, 2, cells, 2, 0, new int[][] {{-1, 0}, {0, -1}},
                    new int[][] {NetworkScenarios.faces(0, 1)}, new int[] {12, 13}, new double[] {2}, r), "ceiling");
            expectFailure("faces", r -> jniSetSubDomainGeo(LAKE, 2, 1, cells, 0, new int[][] {{-1, 0}, {0, -1}},
                    new int[][] {NetworkScenarios.faces(0, 1)}, new int[] {12, 13}, new double[] {2}, r), "ceiling");
        });
    }

    /** Runs the row named by the argument "row|kinetics root". */
    static void row(Path dir, String argument) throws Exception {
        String[] parts = argument.split("\\|");
        Row row = ROWS.get(parts[0]);
        Check.isTrue(row != null, "no row " + parts[0]);
        row.run(dir, parts.length > 1 ? parts[1] : null);
        NetworkScenarios.ok("teardown", r -> jniFinalizeCompute(r));
    }

    /** A run window and one four-layer reservoir with its geometry only (ids given again). */
    private static void bareLake(int layers) {
        NetworkScenarios.ok("run window", r -> jniSetRunTimeInfo("2026-06-01, 00:00", "2026-06-02, 00:00", 3600.0,
                900.0, r));
        NetworkScenarios.ok("subdomains", r -> jniSetWQSubdomainIds(1, new int[] {LAKE}, r));
        NetworkScenarios.ok("name", r -> jniSetSubDomainName(LAKE, "Lake", 4, r));
        NetworkScenarios.ok("geometry", r -> lakeGeometry(layers, r));
        NetworkScenarios.ok("finalize", r -> jniFinalizeInitialization(r));
    }

    /** A stack of layers of 2 m with an inflow face at the top and a release face at the bottom. */
    private static void lakeGeometry(int layers, RIDizavaResult r) {
        int[][] faceCells = new int[layers + 1][];
        int[][] cellFaces = new int[layers][];
        for (int f = 0; f < layers - 1; f++) faceCells[f] = new int[] {f, f + 1};
        faceCells[layers - 1] = new int[] {-1, layers - 1};
        faceCells[layers] = new int[] {layers - 1, -1};
        for (int c = 0; c < layers; c++) {
            cellFaces[c] = c == 0 ? NetworkScenarios.faces(0)
                    : c == layers - 1 ? NetworkScenarios.faces(c - 1, layers - 1, layers)
                    : NetworkScenarios.faces(c - 1, c);
        }
        double[] lengths = new double[layers];
        Arrays.fill(lengths, 2.0);
        jniSetSubDomainGeo(LAKE, 2, layers, layers + 1, layers - 1, faceCells, cellFaces, new int[] {201, 202},
                lengths, r);
    }

    /** What the getters show of the lake, its outlets and its device. */
    private static String lakeSnapshot() {
        RIDizavaResult r = new RIDizavaResult();
        StringBuilder text = new StringBuilder();
        for (int type : new int[] {-1, -3, -4, -8})
            text.append(Arrays.toString(jniGetHydroVal(LAKE, type, 2, type == -8 ? 1 : 4, r))).append(r.id);
        text.append(Arrays.toString(jniGetWQConstituentVal(LAKE, 301, 2, 4, r))).append(r.id);
        text.append(Arrays.toString(jniGetWQConstituentValOutlets(LAKE, 301, 2, r))).append(r.id);
        text.append(jniGetNumTCDInletLevels(LAKE, 0, r)).append(r.id);
        text.append(Arrays.toString(jniGetTCDInletElevs(LAKE, 0, 3, r))).append(r.id);
        return text.toString();
    }

    /** The call fails cleanly; its text holds `part` when one is given. */
    private static void expectFailure(String what, NetworkScenarios.Call call, String part) {
        RIDizavaResult r = new RIDizavaResult();
        call.run(r);
        Check.equal(1, r.id, what + " id (" + r.message + ")");
        Check.isTrue(r.message != null && r.message.startsWith("RIDizava"), what + " message: " + r.message);
        if (part != null) Check.isTrue(r.message.contains(part), what + " message: " + r.message);
    }
}
