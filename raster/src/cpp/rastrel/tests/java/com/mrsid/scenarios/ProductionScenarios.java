package com.mrsid.scenarios;

import java.nio.charset.StandardCharsets;
import java.nio.file.Path;

import com.mrsid.MrSidImageReader;

/** The product library loads and, without generation readers yet, opens no file. */
final class ProductionScenarios {
    private ProductionScenarios() {}

    static void refusesFiles(Path work, String argument) throws Exception {
        MrSidImageReader reader = new MrSidImageReader();
        Object[][] cases = {
            {work.resolve("missing.sid").toString(), "missing file"},
            {Images.bytes(work, "text.sid", "plain text".getBytes(StandardCharsets.US_ASCII)).toString(), "not MrSID"},
            {Images.standIn(work, "g2v1.sid", 1, "").toString(), "generation 2, version 1 header only"},
            {Images.standIn(work, "g2v2.sid", 2, "").toString(), "generation 2, version 2 header only"},
            {Images.standIn(work, "g3.sid", 3, "").toString(), "generation 3 header only"},
            {Images.standIn(work, "params.sid", 3, "width=10 height=10").toString(), "stand-in file"},
        };
        for (Object[] c : cases) {
            Check.equal(0L, reader.openFileJ((String) c[0]), (String) c[1]);
        }
        FailureScenarios.checkRefused(reader, 0, "handle 0");
    }
}
