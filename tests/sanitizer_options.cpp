// The allocation-failure tests ask for impossible sizes and expect the
// allocator to say no, as it does without sanitizers.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}
