// The window model: toolkit-neutral windows, controls, menus, timers, event loop, modal loops,
// prompts and the headless driver. (Guide to writing a dialog: see the comment block below.)
#pragma once

#include "ui/application.h"
#include "ui/control.h"
#include "ui/grid.h"
#include "ui/input.h"
#include "ui/listview.h"
#include "ui/lists.h"
#include "ui/menu.h"
#include "ui/prompts.h"
#include "ui/types.h"
#include "ui/window.h"
