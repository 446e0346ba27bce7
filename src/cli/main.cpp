// SPDX-License-Identifier: GPL-3.0-or-later
// clinora-cli: the Clinora evaluation program's main jobs from scripts and terminals, without a
// display. `clinora-cli --help` lists the subcommands and the exit statuses.

#include "cli/cli_app.h"

int main(int argc, char** argv)
{
    return clinora::runCli(argc, argv);
}
