// An empty program that a system library is linked into whole (see tether_link_check).
int main() {
    return 0;
}
