// Links one layer's every object with only the layers below it: the build
// fails here when a layer calls upward.  The program itself does nothing.
int main()
{
    return 0;
}
