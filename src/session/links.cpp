// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/links.h"

namespace clinora::session {

const std::vector<const LinkKind*>& linkKinds()
{
    // A new kind of link: its own file, and one line here.
    static const std::vector<const LinkKind*> kinds = {
        &simulatedPortLink(),
        &simulatedCardLink(),
        &parallelPortLink(),
        &adapterCardLink(),
    };
    return kinds;
}

const LinkKind& linkFor(const LinkRequest& request)
{
    for (const LinkKind* kind : linkKinds())
        if (kind->serves(request))
            return *kind;
    return request.way == LinkRequest::Way::AdapterCard ? adapterCardLink() : parallelPortLink();
}

LinkState openLink(Evaluation& eval, const LinkRequest& request)
{
    return linkFor(request).open(eval, request);
}

bool linkReady(const Evaluation& eval, const LinkRequest& request)
{
    return linkFor(request).ready(eval);
}

} // namespace clinora::session
