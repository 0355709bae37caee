#!/usr/bin/env python3
"""Instructions per cell and module visit of the reach kinetics, the engine's
own beside the stand-in modules' (a measurement, not a test).

Runs the network benchmark under callgrind with collection on inside
compute_kinetics_reach only (so the set-up and the rest of the step are not
counted), then splits what was collected: the modules' ComputeKinetics and
ComputeDerivedVariables with everything they call, and the rest, which is the
engine's work around the calls (the substep's wet cells, the module turns'
plans, the rows written and read). A visit is one call of ComputeKinetics.

Usage: engine/bench/kinetics_instructions.py BENCH [STEPS]
  BENCH: a Release build's limnova_network_bench; STEPS: steps run (default 4)
"""
import os
import re
import subprocess
import sys
import tempfile

MODULE_PROCEDURES = ("ComputeKinetics", "ComputeDerivedVariables")


def annotate(out_file, *options):
    return subprocess.run(["callgrind_annotate", *options, out_file], check=True, capture_output=True,
                          text=True).stdout


def count(text):
    return int(text.replace(",", ""))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    bench, steps = sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else "4"
    with tempfile.TemporaryDirectory(prefix="kinetics-instructions-") as work:
        out_file = os.path.join(work, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file,
                        "--toggle-collect=limnova::compute_kinetics_reach*", bench, "--steps", steps,
                        "--threads", "1", "--orders", "1", "--one-run"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        inclusive = annotate(out_file, "--inclusive=yes")
        calling = annotate(out_file, "--tree=caller")
    total = count(re.search(r"^\s*([\d,]+) .*PROGRAM TOTALS", inclusive, re.M).group(1))
    modules = 0
    for name in MODULE_PROCEDURES:
        # One line per module file holding the procedure.
        for m in re.finditer(r"^\s*([\d,]+) \([^)]*\)\s+\?\?\?:%s \[" % name, inclusive, re.M):
            modules += count(m.group(1))
    # The callers of ComputeKinetics, each with its call count.
    visits = sum(count(m.group(1)) for m in re.finditer(
        r"\(([\d,]+)x\)[^\n]*\n(?=(?:[^\n]*<[^\n]*\n)*[^\n]*\*\s+\?\?\?:ComputeKinetics )", calling))
    if visits == 0:
        sys.exit("no ComputeKinetics calls found")
    engine = total - modules
    print("cell and module visits: %d" % visits)
    print("instructions per visit: engine %.1f, stand-in modules %.1f, ratio %.3f"
          % (engine / visits, modules / visits, engine / modules))


if __name__ == "__main__":
    main()
