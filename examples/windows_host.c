/* A minimal Windows host: loads sineblocks.dll at run time, starts a 10 ms worker, waits for each
 * block and copies it whole, and stops the worker. Usage: windows_host [path\to\sineblocks.dll]
 * (default: sineblocks.dll, where LoadLibrary looks: the program's folder first). Built by the
 * Windows legs; by hand, from the repository's root, with mingw-w64 (x86_64-w64-mingw32-gcc for
 * the 64-bit DLL): i686-w64-mingw32-gcc -std=c11 -Wall -Iinclude examples/windows_host.c */
#include "sineblocks.h"

#include <windows.h>

#include <stdio.h>

/* GetProcAddress returns FARPROC, a function pointer, and ISO C lets a cast make it any other
 * function pointer type: here the header's type for the entry point, which has its calling
 * convention (on 32-bit Windows, a call through a pointer of the other one corrupts the stack).
 * The cast goes through void (*)(void), which GCC's -Wcast-function-type takes as meant. */
typedef void (*entry_point)(void);

static entry_point resolve(HMODULE library, const char *name) {
  FARPROC symbol = GetProcAddress(library, name);
  if (symbol == NULL) {
    fprintf(stderr, "windows_host: no entry point %s (error %lu)\n", name, GetLastError());
  }
  return (entry_point)symbol;
}

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : "sineblocks.dll";
  HMODULE library = LoadLibraryA(path);
  if (library == NULL) {
    fprintf(stderr, "windows_host: cannot load %s (error %lu)\n", path, GetLastError());
    return 2;
  }
  sineblocks_start_producing_fn start =
      (sineblocks_start_producing_fn)resolve(library, "start_producing");
  sineblocks_terminer_fn stop = (sineblocks_terminer_fn)resolve(library, "terminer");
  sineblocks_wait_fill_count_fn wait =
      (sineblocks_wait_fill_count_fn)resolve(library, "wait_fill_count");
  sineblocks_copy_latest_block_fn copy =
      (sineblocks_copy_latest_block_fn)resolve(library, "copy_latest_block");
  if (!start || !stop || !wait || !copy) {
    FreeLibrary(library);
    return 2;
  }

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
