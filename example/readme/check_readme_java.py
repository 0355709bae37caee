#!/usr/bin/env python3
"""Compiles every ```java block of the READMEs against the built jars, and runs
the ones named with --run, each in its own JVM under -Xcheck:jni.

The blocks are read from the READMEs when the test runs, so an edited README
is checked without configuring again. Each block must be a complete
compilation unit: it is written to a folder of its own, in a file named after
its public class (Example.java when it declares none), and compiled with
-Xlint:all -Werror. A block named with --run is started the way its README
tells a reader to start it: in source-file mode (java CLASS.java ARG...),
which also needs the class with main to come first in the file. When the
README shows a block without a language after the example (before the next
```java block), the run must print exactly that text.

The JVM that runs an example goes through the engine's sanitizer settings
(java_sanitizer_env.sh), so with ORVANTA_SANITIZE=1 it runs with the
sanitizer run time preloaded; javac never does.

A run fails on a non-zero exit, a JNI warning or fatal error, an uncaught
exception or a sanitizer report; the test fails when any block does not
compile, when a --run class is in no block, or when the READMEs hold no Java
block at all.
"""

import argparse
import os
import re
import subprocess
import sys
from pathlib import Path

FENCE = re.compile(r"^```(\w*)\s*$")
PUBLIC_TYPE = re.compile(r"^public\s+(?:(?:final|abstract)\s+)*(?:class|interface|enum|record)\s+(\w+)", re.M)
RUN_PROBLEMS = re.compile(
    r"WARNING in native method|FATAL ERROR in native method|Exception in thread|ERROR: AddressSanitizer|runtime error:")


class Block:
    def __init__(self, readme, first_line, text, output):
        self.readme = readme
        self.first_line = first_line  # README line of the block's first line of code
        self.text = text
        self.output = output  # the output block the README shows after it, or None
        match = PUBLIC_TYPE.search(text)
        self.name = match.group(1) if match else "Example"

    def where(self):
        return f"{self.readme}:{self.first_line}"

    def listing(self):
        return "".join(f"{self.first_line + i:5} | {line}\n" for i, line in enumerate(self.text.splitlines()))


def fenced_blocks(readme):
    """(language, README line of the first line inside, text) of every fenced block."""
    blocks = []
    lines = Path(readme).read_text(encoding="utf-8").splitlines(keepends=True)
    i = 0
    while i < len(lines):
        opening = FENCE.match(lines[i])
        if opening:
            end = i + 1
            while end < len(lines) and lines[end].rstrip() != "```":
                end += 1
            if end == len(lines):
                raise SystemExit(f"{readme}:{i + 1}: a fenced block that is never closed")
            blocks.append((opening.group(1), i + 2, "".join(lines[i + 1:end])))
            i = end
        i += 1
    return blocks


def java_blocks(readme):
    """The ```java blocks, each with the first block without a language that
    follows it before the next ```java block: the output the README shows."""
    fenced = fenced_blocks(readme)
    blocks = []
    for k, (language, first_line, text) in enumerate(fenced):
        if language != "java":
            continue
        output = None
        for later_language, _, later_text in fenced[k + 1:]:
            if later_language == "java":
                break
            if later_language == "":
                output = later_text
                break
        blocks.append(Block(readme, first_line, text, output))
    return blocks


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--java-home", required=True)
    parser.add_argument("--classpath", required=True, help="the jars the examples compile and run against")
    parser.add_argument("--work", required=True, help="a folder for the sources and classes (emptied first)")
    parser.add_argument("--sanitizer-env", required=True, help="java_sanitizer_env.sh")
    parser.add_argument("--java-option", action="append", default=[], help="an option for the JVM that runs an example")
    parser.add_argument("--run", action="append", nargs="+", default=[], metavar=("CLASS", "ARGUMENT"),
                        help="run the block whose public class is CLASS with these arguments")
    parser.add_argument("--readme", action="append", required=True, dest="readmes")
    args = parser.parse_args()

    javac = os.path.join(args.java_home, "bin", "javac")
    java = os.path.join(args.java_home, "bin", "java")
    work = Path(args.work)
    subprocess.run(["rm", "-rf", str(work)], check=True)
    work.mkdir(parents=True)

    blocks = [block for readme in args.readmes for block in java_blocks(readme)]
    if not blocks:
        print("FAILED: the READMEs hold no ```java block")
        return 1

    failures = 0
    compiled = {}
    for number, block in enumerate(blocks, 1):
        folder = work / f"{number:02}-{block.name}"
        (folder / "classes").mkdir(parents=True)
        source = folder / f"{block.name}.java"
        source.write_text(block.text, encoding="utf-8")
        result = subprocess.run([javac, "-Xlint:all", "-Werror", "-cp", args.classpath, "-d", str(folder / "classes"),
                                 str(source)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if result.returncode != 0:
            failures += 1
            print(f"FAILED: the Java example at {block.where()} does not compile "
                  f"(javac's line N is README line {block.first_line - 1} + N):")
            print(block.listing())
            print(result.stdout)
        else:
            print(f"compiles: {block.where()} ({block.name})")
            compiled[block.name] = (block, source)

    for run in args.run:
        name, arguments = run[0], run[1:]
        if name not in compiled:
            if not any(block.name == name for block in blocks):
                print(f"FAILED: no Java example declares the public class {name}")
                failures += 1
            continue
        block, source = compiled[name]
        command = [java, "-Xcheck:jni", *args.java_option, "-cp", args.classpath, str(source), *arguments]
        # The sanitizer settings are sourced by bash, as for every JVM the tests start.
        result = subprocess.run(["bash", "-c", 'source "$0"; exec "$@"', args.sanitizer_env, *command],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        print(f"runs: {block.where()}: {' '.join(command)}")
        print(result.stdout, end="")
        if result.returncode != 0:
            print(f"FAILED: the Java example at {block.where()} exited with status {result.returncode}")
            failures += 1
        elif RUN_PROBLEMS.search(result.stdout):
            print(f"FAILED: the Java example at {block.where()}: JNI checks, an uncaught exception "
                  "or a sanitizer reported a problem")
            failures += 1
        elif block.output is not None and result.stdout.rstrip() != block.output.rstrip():
            print(f"FAILED: the Java example at {block.where()} does not print what its README shows:")
            print(block.output, end="")
            failures += 1

    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
