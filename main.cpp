// The application's entry point: the product's own settings, fixed when it was built.
#include "ui/app/app_main.h"

int main(int argc, char **argv)
{
    return tarnel::runApplication(argc, argv, tarnel::AppStateOptions{});
}
