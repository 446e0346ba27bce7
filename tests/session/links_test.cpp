// SPDX-License-Identifier: GPL-3.0-or-later
// The links registry: each request is served by exactly one kind, and each kind opens, is ready
// and says why not.
#include <gtest/gtest.h>

#include <string>

#include "session/links.h"
#include "support/sim_rig.h"

using namespace clinora;
using namespace clinora::session;
using namespace clinora::testing;

using Way = LinkRequest::Way;

TEST(LinksTest, EveryRequestIsServedByExactlyOneKind)
{
    const struct {
        LinkRequest request;
        const LinkKind* kind;
    } cases[] = {
        {{Way::ParallelPort, -1, false}, &parallelPortLink()},
        {{Way::ParallelPort, -1, true}, &simulatedPortLink()},
        {{Way::AdapterCard, 2, false}, &adapterCardLink()},
        {{Way::AdapterCard, -1, true}, &simulatedCardLink()},
    };
    for (const auto& c : cases) {
        int serving = 0;
        for (const LinkKind* kind : linkKinds())
            serving += kind->serves(c.request) ? 1 : 0;
        EXPECT_EQ(serving, 1) << c.kind->name();
        EXPECT_EQ(&linkFor(c.request), c.kind) << c.kind->name();
    }
}

TEST(LinksTest, EachWayOpensIsReadyOrSaysWhyNot)
{
    const struct {
        LinkRequest request;
        bool ready;
        const char* whyNot;
    } cases[] = {
        {{Way::ParallelPort, -1, true}, true, ""},
        {{Way::AdapterCard, -1, true}, true, ""},
        {{Way::AdapterCard, 0, true}, true, ""},
        {{Way::AdapterCard, 2, true}, false, "No adapter card at Ezusb-2"},
    };
    for (const auto& c : cases) {
        SimRig rig(PortAccess::NotYetOpened);
        EXPECT_FALSE(linkReady(rig.eval, c.request)) << linkFor(c.request).name() << ": not before it is opened";
        const LinkState state = openLink(rig.eval, c.request);
        EXPECT_EQ(state.ready, c.ready) << linkFor(c.request).name();
        EXPECT_EQ(state.whyNot, c.whyNot);
        EXPECT_EQ(linkReady(rig.eval, c.request), c.ready);
    }
}

TEST(LinksTest, ACardThatIsGoneIsNotReadyAndSaysSo)
{
    SimRig rig;
    rig.usbBus.unplug(0);
    const LinkState state = openLink(rig.eval, {Way::AdapterCard, -1, true});
    EXPECT_FALSE(state.ready);
    EXPECT_FALSE(state.found);
    EXPECT_EQ(state.whyNot, "No adapter card is ready");
}
