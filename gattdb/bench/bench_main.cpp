// One benchmark program for the database: load_bench.cpp and request_bench.cpp.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
