#include "app/demoreturn.h"

#include "common/launcherstate.h"

void DemoReturn::remember(int identifiedIndex)
{
    // A click while an earlier tile's application is on its way keeps what the window showed
    // before that one.
    if (m_shown == LauncherState::Downloading || m_shown == LauncherState::DownloadDone ||
        m_shown == LauncherState::Starting)
        return;
    m_state = m_shown;
    m_index = identifiedIndex;
}

DemoReturn::Back DemoReturn::back(bool unitsListed) const
{
    // The unit's model, and "no device", are still true when the units are as they were; a
    // search, a failure or anything that may have changed meanwhile is looked at again.
    if (m_state == LauncherState::CurrentModel && unitsListed)
        return {false, m_state, m_index};
    if (m_state == LauncherState::NoUnit && !unitsListed)
        return {false, m_state, m_index};
    return {true, -1, m_index};
}
