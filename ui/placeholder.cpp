// The screens arrive with their own sources; this keeps the library non-empty until then.
namespace tarnel {
int uiLibraryAnchor = 0;
}
