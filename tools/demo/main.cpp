// The main job until the application shell exists: shows what the engine can do so far.
#include <cstdio>

int main() {
  std::puts("tvbox-demo: the engine is being built; nothing to show yet.");
  return 0;
}
