// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace clinora {

class Evaluation;

namespace session {

// What a front end asks to reach the chip through.
struct LinkRequest {
    enum class Way { ParallelPort, AdapterCard };
    Way way = Way::ParallelPort;
    int card = -1; // an adapter card's number (Ezusb-N), or -1 for the first ready card
    bool simulated = false; // the run is on the built-in simulated chip
};

// How opening a link came out: ready, or why not (the link's own words, without a front end's).
struct LinkState {
    bool ready = false;
    std::string whyNot;
    bool found = false; // the port or card itself was there (access granted, card present)
};

// One way to reach the chip. Each kind lives in its own file and says how it opens, what "ready"
// means and why it is not ready.
class LinkKind {
public:
    virtual ~LinkKind() = default;
    virtual const char* name() const = 0;
    // Whether this kind is the one that serves `request`.
    virtual bool serves(const LinkRequest& request) const = 0;
    virtual LinkState open(Evaluation& eval, const LinkRequest& request) const = 0;
    // Whether the link opened earlier is still ready.
    virtual bool ready(const Evaluation& eval) const = 0;
};

// Every kind of link, in the order they are asked whether they serve a request.
const std::vector<const LinkKind*>& linkKinds();
// The kind that serves `request` (every request is served by one).
const LinkKind& linkFor(const LinkRequest& request);

// Opens the link `request` asks for on the run's context.
LinkState openLink(Evaluation& eval, const LinkRequest& request);
// Whether the link of this kind is ready now.
bool linkReady(const Evaluation& eval, const LinkRequest& request);

// The kinds, one file each (the registry lists them in links.cpp).
const LinkKind& parallelPortLink();
const LinkKind& simulatedPortLink();
const LinkKind& adapterCardLink();
const LinkKind& simulatedCardLink();

// What the two card kinds share: the card chosen (or the first ready one) and its stored SPI
// settings sent; why not, in words.
LinkState openAdapterCard(Evaluation& eval, int card);

} // namespace session
} // namespace clinora
