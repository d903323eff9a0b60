// An update plugin for the tests: each call appends a line to the file FAKE_UPDATE_LOG names, and
// the automatic-check flag lives here, on at the start. Built without the setter as well, for the
// plugin that lacks a call.
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>

static bool automatically = true;
static int controller;

static void say(const char* line) {
  const char* path = getenv("FAKE_UPDATE_LOG");
  if (!path) return;
  FILE* log = fopen(path, "a");
  if (!log) return;
  fprintf(log, "%s\n", line);
  fclose(log);
}

void* oculet_update_start(void) {
  say("start");
  return &controller;
}

void oculet_update_check_now(void* c) { say(c == &controller ? "check" : "check elsewhere"); }

bool oculet_update_checks_automatically(void* c) {
  say("read");
  return c == &controller && automatically;
}

#ifndef FAKE_UPDATE_WITHOUT_SETTER
void oculet_update_set_checks_automatically(void* c, bool on) {
  say(on ? "set on" : "set off");
  if (c == &controller) automatically = on;
}
#endif
