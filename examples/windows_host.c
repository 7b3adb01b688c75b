/* A minimal Windows host: loads sineblocks.dll at run time, starts a 10 ms worker, waits for each
 * block and copies it whole, and stops the worker. Usage: windows_host [path\to\sineblocks.dll]
 * (default: sineblocks.dll, where LoadLibrary looks: the program's folder first). Built by the
 * Windows legs; by hand, from the repository's root, with mingw-w64 (x86_64-w64-mingw32-gcc for
 * the 64-bit DLL): i686-w64-mingw32-gcc -std=c11 -Wall -Iinclude examples/windows_host.c */
#include "sineblocks.h"

#include <windows.h>

#include <stdio.h>

/* Pointers to the entry points that take arguments carry SINEBLOCKS_CALL: on 32-bit Windows they
 * are __stdcall, and a call through a cdecl pointer would corrupt the stack. */
typedef int32_t(SINEBLOCKS_CALL *start_producing_fn)(uint32_t, uint32_t, uint32_t);
typedef void (*terminer_fn)(void);
typedef int32_t(SINEBLOCKS_CALL *wait_fill_count_fn)(int32_t, uint32_t);
typedef int32_t(SINEBLOCKS_CALL *copy_latest_block_fn)(double *, int32_t *);

static FARPROC resolve(HMODULE library, const char *name) {
  FARPROC symbol = GetProcAddress(library, name);
  if (symbol == NULL) {
    fprintf(stderr, "windows_host: no entry point %s (error %lu)\n", name, GetLastError());
  }
  return symbol;
}

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : "sineblocks.dll";
  HMODULE library = LoadLibraryA(path);
  if (library == NULL) {
    fprintf(stderr, "windows_host: cannot load %s (error %lu)\n", path, GetLastError());
    return 2;
  }
  FARPROC symbols[4];
  symbols[0] = resolve(library, "start_producing");
  symbols[1] = resolve(library, "terminer");
  symbols[2] = resolve(library, "wait_fill_count");
  symbols[3] = resolve(library, "copy_latest_block");
  if (!symbols[0] || !symbols[1] || !symbols[2] || !symbols[3]) {
    FreeLibrary(library);
    return 2;
  }
  /* GetProcAddress returns a generic function pointer: cast through it to the real type. */
  start_producing_fn start = (start_producing_fn)(void (*)(void))symbols[0];
  terminer_fn stop = (terminer_fn)(void (*)(void))symbols[1];
  wait_fill_count_fn wait = (wait_fill_count_fn)(void (*)(void))symbols[2];
  copy_latest_block_fn copy = (copy_latest_block_fn)(void (*)(void))symbols[3];

  if (start(10, 0, 0) != SINEBLOCKS_STARTED) {
    fprintf(stderr, "windows_host: the worker could not be started\n");
    FreeLibrary(library);
    return 2;
  }
  static double block[BLOCK_SIZE];
  int status = 0;
  for (int32_t seen = 0; seen < 10;) {
    const int32_t now = wait(seen, 5000); /* until the next block, or 5 s */
    if (now == seen) {
      fprintf(stderr, "windows_host: no block for 5 s\n");
      status = 1;
      break;
    }
    seen = now;
    int32_t count;
    if (copy(block, &count) == SINEBLOCKS_COPIED) {
      printf("block %2d: samples 1..3: %.9f %.9f %.9f\n", (int)count, block[1], block[2], block[3]);
    }
  }
  stop();
  FreeLibrary(library);
  return status;
}
