package quorvel.ridizavacore.scenarios;

import static quorvel.ridizavacore.RIDizavaAdapter.*;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;

import quorvel.ridizavacore.RIDizavaResult;

/** Kinetics modules from Java: paths, switches, constituents, parameters, outputs, teardown. */
public final class KineticsScenarios {
    private KineticsScenarios() {}

    /** The three modules' description-file paths under root/params. */
    public static void paths(String root) {
        String[][] libraries = {{"Temperature", "Temperature_Params.txt"}, {"NSM1", "NSM1_Params.txt"},
                {"General Constituent Simulation Module", "GC_Params.txt"}};
        for (String[] lib : libraries) {
            String path = root + "/params/" + lib[1];
            NetworkScenarios.ok("path of " + lib[0],
                    r -> jniSetParamFilePath(lib[0], lib[0].length(), path, path.length(), r));
        }
    }

    /** Sets the modules up on the test network. */
    static void setUpModules(String root) {
        paths(root);
        NetworkScenarios.ok("temperature pathways", r -> jniSetPathwaysTemperature(true, r));
        NetworkScenarios.ok("gc pathways", r -> jniSetPathwaysGC(true, r));
        NetworkScenarios.ok("nsm1 pathways", r -> jniSetPathwaysNSM1(false, r));
        NetworkScenarios.ok("derived variables", r -> jniSetDerivedVars(true, r));
        NetworkScenarios.ok("constituents",
                r -> jniSetWQConstituentInfo(7, new int[] {1, 2, 101, 111, 113, 302, 304}, r));
    }

    /** The whole set-up: compute log and the modules' call trace against golden files. */
    static void goldenSetUp(Path dir, String arguments) throws Exception {
        String[] args = arguments.split("\\|");
        String root = args[0];
        Path log = dir.resolve("compute.log");
        NetworkScenarios.start(log, 2);
        NetworkScenarios.buildNetwork();
        long start = Files.size(log);
        setUpModules(root);

        RIDizavaResult r = new RIDizavaResult();
        Check.equal(2, jniGetNumberWQPathways(r), "pathway count");
        Check.equal(1, jniGetNumberWQDerivedVars(r), "derived variable count");
        Check.equal("Heat_Relaxation", jniGetPathwayName(0, 65, r), "first pathway");
        Check.equal("Heat", jniGetPathwayName(0, 5, r), "a short buffer cuts the name");
        Check.equal("", jniGetPathwayName(0, 0, r), "no room at all");
        Check.equal("", jniGetPathwayName(2, 65, r), "past the last pathway");
        Check.equal(0, r.id, "getters succeed");
        Check.equal("Total_CBOD", jniGetDerivedVarName(0, 65, r), "derived name");
        Check.equal("mg/L", jniGetDerivedVarUnits(0, 65, r), "derived units");

        NetworkScenarios.ok("relaxation rate", x -> jniSetWQParameterValuesReal(12, 1, new double[] {0.5},
                new double[] {-9999}, x));
        NetworkScenarios.ok("relaxation rate with theta", x -> jniSetWQParameterValuesReal(12, 1,
                new double[] {0.5}, new double[] {1.047}, x));
        NetworkScenarios.ok("light extinction", x -> jniSetWQParameterValuesReal(10, 1, new double[] {0.2},
                new double[] {-9999}, x));
        NetworkScenarios.ok("suspended solids extinction", x -> jniSetWQParameterValuesReal(11, 1,
                new double[] {0.05}, new double[] {-9999}, x));
        NetworkScenarios.ok("light field", x -> jniSetLightFieldParams(x));
        NetworkScenarios.ok("BOD 3 decay", x -> jniSetWQParameterValuesRealSingleRegion(123, 7, 0.1, 1.02, x));
        NetworkScenarios.ok("decay of general constituent 3", x -> jniSetWQParameterValuesReal(313, 1,
                new double[] {0.3}, new double[] {-9999}, x));
        NetworkScenarios.ok("hold option", x -> jniSetWQParameterValuesInteger(20, 1, new int[] {1}, x));
        NetworkScenarios.ok("sediment temperature", x -> jniSetWQParameterValuesReal(1002, 1, new double[] {0},
                new double[] {-9999}, x));
        jniSetWQParameterValuesReal(1004, 1, new double[] {0}, new double[] {-9999}, r);
        Check.failed(r, "RIDizava error: Unsupported non-OQTA parameter (real) index 1004", "engine id 1004");
        jniSetWQParameterValuesInteger(1001, 1, new int[] {0}, r);
        Check.failed(r, "RIDizava error: Unsupported non-OQTA parameter (integer) index 1001", "engine integer id");
        jniSetWQParameterValuesReal(99, 1, new double[] {0}, new double[] {-9999}, r);
        Check.failed(r, "RIDizava error: Getting info for parameter", "id not described");
        jniSetWQParameterValuesReal(12, 2, new double[] {0, 0}, new double[] {0, 0}, r);
        Check.failed(r, "RIDizava error: Size of parameter array != number of WQ regions, Parameter idx: 12 Size of "
                + "value array: 2Number of WQ regions: 1", "two values for one region");
        jniSetWQParameterValuesRealSingleRegion(12, 8, 0.5, -9999, r);
        Check.failed(r, "RIDizava error: WQ region not found for Region ID: 8", "unknown region");
        NetworkScenarios.ok("teardown", x -> jniFinalizeCompute(x));

        String text = Files.readString(log);
        Path excerpt = dir.resolve("set-up.log");
        Files.writeString(excerpt, text.substring((int) start).replace(root, "@ROOT@"));
        Check.sameBytes(args[1], excerpt);
        Path trace = dir.resolve("trace.txt");
        Path traceExcerpt = dir.resolve("trace-relative.txt");
        Files.writeString(traceExcerpt, Files.readString(trace).replace(root, "@ROOT@"));
        Check.sameBytes(args[2], traceExcerpt);
    }

    /**
     * One failing set-up. Argument "params|lib|ids|expected message|parameter afterwards": the
     * scenario lays out its own library root from the description files in params and the modules in
     * lib; ids are comma-separated; the environment may make a module's procedure fail. The last
     * field says whether a parameter set afterwards reaches its module ("ok") or fails ("fails");
     * an optional sixth field names a description file to leave out, and an optional seventh
     * ("file:bytes") a module file of lib to copy cut after that many bytes.
     */
    static void setUpFails(Path dir, String argument) throws Exception {
        String[] parts = argument.split("\\|");
        Path root = dir.resolve("root");
        Files.createDirectories(root.resolve("params"));
        try (var files = Files.list(Path.of(parts[0]))) {
            for (Path f : (Iterable<Path>) files::iterator) Files.copy(f, root.resolve("params").resolve(f.getFileName()));
        }
        if (parts.length > 5 && !parts[5].isEmpty()) Files.delete(root.resolve("params").resolve(parts[5]));
        if (parts.length > 6) {
            String[] cut = parts[6].split(":");
            Files.createDirectories(root.resolve("lib"));
            try (var files = Files.list(Path.of(parts[1]))) {
                for (Path f : (Iterable<Path>) files::iterator) Files.copy(f, root.resolve("lib").resolve(f.getFileName()));
            }
            Path module = root.resolve("lib").resolve(cut[0]);
            byte[] bytes = Files.readAllBytes(module);
            Files.write(module, Arrays.copyOf(bytes, Math.min(bytes.length, Integer.parseInt(cut[1]))));
        } else {
            Files.createSymbolicLink(root.resolve("lib"), Path.of(parts[1]));
        }
        String[] idTexts = parts[2].split(",");
        int[] ids = new int[idTexts.length];
        for (int i = 0; i < ids.length; i++) ids[i] = Integer.parseInt(idTexts[i].trim());

        NetworkScenarios.start(dir.resolve("compute.log"), 2);
        NetworkScenarios.buildNetwork();
        paths(root.toString());
        RIDizavaResult r = new RIDizavaResult();
        jniSetWQConstituentInfo(ids.length, ids, r);
        Check.failed(r, parts[3].replace("@PARAMS@", root.resolve("params").toString()), "constituents " + parts[2]);
        jniSetWQParameterValuesReal(12, 1, new double[] {0.5}, new double[] {-9999}, r);
        Check.equal(parts[4].equals("ok") ? 0 : 1, r.id, "a parameter afterwards (" + r.message + ")");
        NetworkScenarios.ok("teardown", x -> jniFinalizeCompute(x));
        jniFinalizeCompute(r);
        Check.failed(r, "RIDizava error: Engine not initialized: call jniInit first", "a second teardown");
    }
}
