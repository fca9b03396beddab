// The least an executable can do, linked statically: what starting a new program costs without
// the dynamic loader (process_bench's spawn_static_noop).
int main() {
  return 0;
}
