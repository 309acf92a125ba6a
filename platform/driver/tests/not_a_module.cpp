// A shared library that is not a module of kernels: the driver must refuse it as an image.
extern "C" int not_a_module_value() {
    return 7;
}
