// File drops on the kit's stand-in: the pasteboard's items, the hover and drop steps a view
// queues, image data written as new private files (never through a planted link), and promised
// files whose readers answer from threads of their own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/appkit/objc.h"
#include "platform/dock.h"
#include "platform/macos/drop.h"
#include "quarl_test/command.h"
#include "quarl_test/red_png.h"

namespace platform_drop_test {

using namespace quarl::platform;
using namespace quarl::platform::macos::drop;
using appkit::Id;
namespace fs = std::filesystem;

// Reads the whole file unchanged. A file that cannot be opened gives an empty string, as an empty
// file does.
std::string drop_read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A temporary folder of the test's own as TMPDIR, a view of 200 x 100 points made a drop target,
// and main-queue work kept until the test runs it.
struct DropKit {
  // Holds the drop base while the kit lives; the destructor deletes it with all that the drops
  // wrote.
  std::string tmp;
  Id window, view;
  std::mutex mutex;
  std::deque<main_queue::Work> mains;

  DropKit() {
    appkit::reset_kit();
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/quarl-drop-test-XXXXXX";
    tmp = ::mkdtemp(name);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    window = appkit::make(appkit::class_named("NSWindow"));
    view = appkit::make(appkit::class_named("NSView"));
    // The height of 100 is what the expected points are flipped against: a kit y of 70 becomes 100
    // - 70 = 30.
    view->put("bounds", appkit::Rect{{0, 0}, {200, 100}});
    appkit::send(window, "setContentView:", {view});
    install(view);
    // Readers of promised files may post from their own threads, hence the lock. The work is only
    // stored, so a test decides when the main queue runs.
    main_queue::set_poster([this](main_queue::Work w) {
      const std::lock_guard held(mutex);
      mains.push_back(std::move(w));
    });
  }
  ~DropKit() {
    // The poster captures this, so it goes first, before the members it uses are destroyed.
    main_queue::set_poster(nullptr);
    // The table is keyed by the view's address, which a later view could be given again; a stale
    // entry would then pass for its own.
    DESTS.erase(view.get());
    ::unsetenv("TMPDIR");
    fs::remove_all(tmp);
    appkit::reset_kit();
  }
  // Runs what was queued so far and returns how much that was. Work posted meanwhile waits for the
  // next call.
  std::size_t run_mains() {
    std::deque<main_queue::Work> now;
    {
      const std::lock_guard held(mutex);
      // Swapping under the lock and running outside it lets the work post again; the mutex is not
      // recursive, so holding it during the calls would deadlock.
      now.swap(mains);
    }
    for (auto& w : now) w();
    return now.size();
  }
  // Sends a dragging message as the kit would and reads the answer as a number: a drag operation
  // for entered and updated, 0 or 1 for perform.
  std::int64_t send(const char* selector, Dragging d) {
    return appkit::as_int(appkit::send(view, selector, {dragging_info(std::move(d))}));
  }
  // Taking empties the view's queue, so each call shows just the steps since the one before.
  std::vector<Step> steps() { return take(view); }
};

// The three parts of an item are its types in order, its string values and its binary values.
PasteboardItem file_item(const std::string& url) {
  return {{"public.file-url"}, {{"public.file-url", url}}, {}};
}
// The URL type is listed even when no URL string is given, so the name must then fall back while
// the image type is still found.
PasteboardItem image_item(const std::string& uti, std::vector<std::uint8_t> data,
                          std::optional<std::string> url = std::nullopt) {
  PasteboardItem item{{"public.url", uti}, {}, {{uti, std::move(data)}}};
  if (url) item.strings["public.url"] = *url;
  return item;
}
std::vector<std::uint8_t> drop_bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The stem is the last path component, without query, fragment, trailing slashes and final
// extension. Separators and NUL are removed, and a name that is empty or starts with a dot becomes
// Image.
TEST(DropStem, FromTheItemsUrl) {
  struct Case {
    std::optional<std::string> url;
    std::string stem;
  };
  // The limit is 80 characters, not bytes: 79 letters and two two-byte characters keep one of the
  // latter, 81 bytes in all. A cut at byte 80 would split it.
  const std::string long_name(100, 'a');
  // The case with a NUL passes its length, 17, since a string built from the bare literal would
  // stop at the NUL.
  for (const Case& c : {
           Case{"https://x/cat.final.png?x", "cat.final"},
           Case{"https://x/a/cat.png#frag", "cat"},
           Case{"https://x/cats/", "cats"},
           Case{"https://x/cats///", "cats"},
           Case{"https://x", "Image"},  // no path
           Case{"https://x?y/z.png", "Image"},
           Case{"https://x/.png", "Image"},
           Case{"https://x/.hidden.png", "Image"},
           Case{"https://x/a:b\\c.png", "abc"},
           Case{std::string("https://x/a\0b.png", 17), "ab"},
           Case{"https://x/" + long_name + ".png", std::string(80, 'a')},
           Case{"https://x/" + std::string(79, 'a') + "\xC3\xA9\xC3\xA9.png",
                std::string(79, 'a') + "\xC3\xA9"},
           Case{"x/cat.png", "Image"},  // no scheme
           Case{std::nullopt, "Image"},
       }) {
    PasteboardItem item;
    if (c.url) item.strings["public.url"] = *c.url;
    EXPECT_EQ(url_stem(item), c.stem) << c.url.value_or("(none)");
  }
}

TEST(DropItems, ClassifiedInPasteboardOrder) {
  constexpr const char* promised = "com.apple.pasteboard.promised-file-content-type";
  Dragging d;
  // The file path is percent-decoded, so %20 turns into a space. A promised type with no extension
  // of its own, public.data, still counts as an item.
  d.items = {
      file_item("file:///home/u/a%20b.txt"),
      {{"public.utf8-plain-text"}, {{"public.utf8-plain-text", "hi"}}, {}},  // skipped
      {{promised}, {{promised, "com.adobe.pdf"}}, {}},
      {{promised}, {{promised, "public.data"}}, {}},
      // The first image type in priority order, not in the item's order.
      {{"public.tiff", "com.compuserve.gif", "public.jpeg"}, {}, {}},
      {{"public.tiff"}, {}, {}},
      file_item("https://x/y"),  // not a file URL: skipped
  };
  // TIFF carries the extension png because its data is converted when it is dropped; the other
  // image type keeps its own format.
  const std::vector<Item> want{
      {item::File{"/home/u/a b.txt"}},     {item::Promise{"pdf"}},
      {item::Promise{std::nullopt}},       {item::Image{"public.jpeg", "jpg"}},
      {item::Image{"public.tiff", "png"}},
  };
  EXPECT_EQ(items(d), want);
  std::vector<std::string> hover;
  // Promises and images have no file while the drag hovers, so they show a placeholder name with
  // the extension, if one is known.
  for (const Item& i : want) hover.push_back(i.hover_path());
  EXPECT_EQ(hover, (std::vector<std::string>{"/home/u/a b.txt", "File.pdf", "File", "Image.jpg",
                                             "Image.png"}));
  // The order of the list is part of what is checked: file URLs lead and PNG stands ahead of TIFF.
  EXPECT_EQ(registered_types().front(), "public.file-url");
  EXPECT_EQ(registered_types()[2], "public.png");
  EXPECT_EQ(registered_types()[7], "public.tiff");
}

TEST(DropHover, CopyElseGenericElseRefused) {
  struct Case {
    std::uint64_t mask;
    std::int64_t answer;
  };
  // The mask holds the kit's drag operation bits: 1 copy, 2 link, 4 generic. So 5 offers copy and
  // generic and gets copy, while 2 offers only a link and is refused with 0.
  for (const Case c : {Case{1, 1}, Case{5, 1}, Case{4, 4}, Case{0xFF, 1}, Case{2, 0}, Case{0, 0}}) {
    // A new kit for each mask, so that no hover carries over from the case before.
    DropKit k;
    Dragging d{{file_item("file:///a")}, {}, c.mask, {20, 70}};
    EXPECT_EQ(k.send("draggingEntered:", d), c.answer) << c.mask;
    if (c.answer)
      EXPECT_EQ(k.steps(), (std::vector<Step>{{k.view.get(), step::Entered{{20, 30}, {"/a"}}}}));
    else
      EXPECT_TRUE(k.steps().empty());
  }
}

TEST(DropHover, MovesCollapseAndARefusalEndsTheHover) {
  DropKit k;
  Dragging d{{file_item("file:///a"), file_item("file:///b")}, {}, 1, {0, 100}};
  EXPECT_EQ(k.send("draggingEntered:", d), 1);
  // Three moves are sent before anything is taken, and only the last survives: x 3, y 100 - 90 =
  // 10.
  for (double x : {1, 2, 3}) {
    d.location = {x, 90};
    EXPECT_EQ(k.send("draggingUpdated:", d), 1);
  }
  const auto* v = k.view.get();
  EXPECT_EQ(k.steps(), (std::vector<Step>{{v, step::Entered{{0, 0}, {"/a", "/b"}}},
                                          {v, step::Moved{{3, 10}}}}));
  EXPECT_TRUE(over(v));
  // The view agrees to the drop only while it is hovering.
  EXPECT_TRUE(appkit::as_bool(appkit::send(k.view, "prepareForDragOperation:", {Id{}})));
  // A link-only mask in mid-hover is a refusal, which has to queue the exit itself, as the hover
  // has begun.
  d.source_mask = 2;
  EXPECT_EQ(k.send("draggingUpdated:", d), 0);
  EXPECT_EQ(k.steps(), (std::vector<Step>{{v, step::Exited{}}}));
  EXPECT_FALSE(over(v));
  EXPECT_FALSE(appkit::as_bool(appkit::send(k.view, "prepareForDragOperation:", {Id{}})));
  // A flipped view keeps the kit's y.
  k.view->put("flipped", true);
  // The location is still (3, 90) from the loop, so the flipped view reports y 90 where the other
  // reported 10.
  d.source_mask = 1;
  k.send("draggingEntered:", d);
  appkit::send(k.view, "draggingExited:", {Id{}});
  appkit::send(k.view, "draggingExited:", {Id{}});  // not hovering: nothing
  EXPECT_EQ(k.steps(),
            (std::vector<Step>{{v, step::Entered{{3, 90}, {"/a", "/b"}}}, {v, step::Exited{}}}));
}

TEST(DropHover, ATextOnlyDragIsRefusedAndQueuesNothing) {
  DropKit k;
  Dragging d{{{{"public.utf8-plain-text"}, {{"public.utf8-plain-text", "hi"}}, {}}}, {}, 1, {}};
  EXPECT_EQ(k.send("draggingEntered:", d), 0);
  EXPECT_EQ(k.send("performDragOperation:", d), 0);
  // The exit comes from the perform message: a refused enter queues nothing, but a failed drop
  // reports its end even without a hover.
  EXPECT_EQ(k.steps(), (std::vector<Step>{{k.view.get(), step::Exited{}}}));
}

TEST(DropPerform, FilesAndImagesInPasteboardOrder) {
  DropKit k;
  const auto png = quarl_test::RED_PNG;
  const std::string tiff_path = k.tmp + "/small.tif";
  // ImageMagick's convert has to be installed. It supplies a TIFF that the code under test did not
  // write itself.
  ASSERT_EQ(
      std::system(("convert -size 4x3 xc:blue -compress none 'tiff:" + tiff_path + "'").c_str()),
      0);
  const std::string tiff = drop_read(tiff_path);
  // Eight items give six paths. An image with an empty data value still makes a file, while one
  // with no data value at all is left out.
  Dragging d{{
                 file_item("file:///x/one.txt"),
                 image_item("public.png", png, "https://x/cat.final.png?x"),
                 image_item("public.png", png, "https://x/y/cat.final.png"),
                 image_item("public.tiff", drop_bytes(tiff)),
                 image_item("public.tiff", drop_bytes("not a tiff")),  // skipped
                 image_item("public.jpeg", {}, "https://x/empty.jpg"),
                 {{"public.png"}, {}, {}},  // no data: skipped
                 file_item("file:///x/two.txt"),
             },
             {},
             1,
             {10, 10}};
  EXPECT_EQ(k.send("performDragOperation:", d), 1);
  const auto steps = k.steps();
  ASSERT_EQ(steps.size(), 1u);
  const auto& dropped = std::get<step::Dropped>(steps[0].kind);
  // The drop point is flipped like the hover points: 100 - 10 = 90.
  EXPECT_EQ(dropped.point, (Point{10, 90}));
  ASSERT_EQ(dropped.paths.size(), 6u);
  EXPECT_EQ(dropped.paths[0], "/x/one.txt");
  EXPECT_EQ(dropped.paths[5], "/x/two.txt");
  // The folder is taken from the first written image; the paths before and after the images are
  // the source's own files and stay where they are.
  const fs::path folder = fs::path(dropped.paths[1]).parent_path();
  EXPECT_EQ(fs::path(dropped.paths[1]).filename(), "cat.final.png");
  // Two images of one drop share the stem cat.final, so the second gets a number before its
  // extension.
  EXPECT_EQ(fs::path(dropped.paths[2]).filename(), "cat.final 2.png");
  EXPECT_EQ(fs::path(dropped.paths[3]).filename(), "Image.png");
  EXPECT_EQ(fs::path(dropped.paths[4]).filename(), "empty.jpg");
  // Indexes 2 to 4 are the other written files; together with index 1 they share the one folder
  // made for this drop.
  for (int i = 2; i <= 4; ++i) EXPECT_EQ(fs::path(dropped.paths[i]).parent_path(), folder);
  EXPECT_EQ(drop_read(dropped.paths[1]), std::string(png.begin(), png.end()));
  EXPECT_EQ(drop_read(dropped.paths[4]), "");
  // The TIFF became a PNG that an independent checker accepts.
  EXPECT_NE(quarl_test::command_output("pngcheck '" + dropped.paths[3] + "'").find("OK"),
            std::string::npos);
  // Private: the user's base and the drop's folder 0700, the files 0600.
  struct stat st {};
  ASSERT_EQ(::stat(folder.parent_path().c_str(), &st), 0);
  // The mask strips the file type bits, leaving the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(folder.parent_path().filename(), "quarl-drops-" + std::to_string(::geteuid()));
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(dropped.paths[1].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Each drop makes its own folder.
  d.items = {image_item("public.png", png, "https://x/cat.final.png")};
  k.send("performDragOperation:", d);
  const auto again = std::get<step::Dropped>(k.steps()[0].kind).paths;
  // The plain name is free again, without a number, because the second drop has a new folder.
  EXPECT_EQ(fs::path(again[0]).filename(), "cat.final.png");
  EXPECT_NE(fs::path(again[0]).parent_path(), folder);
}

TEST(DropFiles, APlantedLinkIsNeverFollowed) {
  DropKit k;
  const auto folder = drop_dir();
  ASSERT_TRUE(folder);
  // Stands for a file that a write through the link would overwrite.
  const std::string target = k.tmp + "/victim";
  { std::ofstream(target) << "keep"; }
  ASSERT_EQ(::symlink(target.c_str(), (*folder + "/cat.final.png").c_str()), 0);
  // The link takes the first name, so the write moves on to the next number instead of opening
  // what it points to.
  const auto path = write_new(*folder, "cat.final", "png", drop_bytes("new"));
  EXPECT_EQ(path, *folder + "/cat.final 2.png");
  EXPECT_EQ(drop_read(target), "keep");
  EXPECT_EQ(drop_read(*path), "new");
  // A dangling link is a taken name too, and its target is not made.
  ASSERT_EQ(::symlink((k.tmp + "/nowhere").c_str(), (*folder + "/cat.final 3.png").c_str()), 0);
  // Taken by now are the plain name (a link), 2 (the file just written) and 3 (the dangling link),
  // which leaves 4. A check that followed links would see 3 as free.
  EXPECT_EQ(write_new(*folder, "cat.final", "png", drop_bytes("x")), *folder + "/cat.final 4.png");
  EXPECT_FALSE(fs::exists(k.tmp + "/nowhere"));
}

TEST(DropFiles, TheBaseMustBeTheUsersOwnPrivateFolder) {
  DropKit k;
  const std::string base = k.tmp + "/quarl-drops-" + std::to_string(::geteuid());
  // The first call makes the folder, and the second finds it and must accept it as it is.
  ASSERT_TRUE(drop_base());
  EXPECT_EQ(drop_base(), base);
  // Opened to others: refused, not repaired.
  ASSERT_EQ(::chmod(base.c_str(), 0777), 0);
  // drop_dir builds on drop_base, so it has to fail with it.
  EXPECT_FALSE(drop_base());
  EXPECT_FALSE(drop_dir());
  fs::remove_all(base);
  // A link planted where the base goes, even to a private folder.
  const std::string elsewhere = k.tmp + "/elsewhere";
  // Mode 0700 makes the target acceptable in itself, so the refusal can only be due to the link.
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
  ASSERT_EQ(::symlink(elsewhere.c_str(), base.c_str()), 0);
  EXPECT_FALSE(drop_base());
  // An image drop then yields nothing.
  Dragging d{{image_item("public.png", quarl_test::RED_PNG)}, {}, 1, {}};
  // With no folder to write in, the only image is lost and the drop is refused, which queues an
  // exit.
  EXPECT_EQ(k.send("performDragOperation:", d), 0);
  EXPECT_EQ(k.steps(), (std::vector<Step>{{k.view.get(), step::Exited{}}}));
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

// A source that writes each promised file on a thread of its own.
std::shared_ptr<PromiseReceiver> threaded_receiver(std::vector<std::string> types,
                                                   std::vector<std::thread>& threads,
                                                   bool fail_first = false) {
  // Each promised file gets one thread and one call of the reader, with either a path or an error.
  // The threads go into the caller's vector, which must outlive the receiver and be joined.
  auto r = std::make_shared<PromiseReceiver>();
  r->file_types = types;
  r->receive = [types, &threads, fail_first](const std::string& folder, Reader reader) {
    // The thread captures by value, which copies the folder string behind the reference too, so it
    // does not depend on the arguments of receive once that has returned.
    for (std::size_t i = 0; i < types.size(); ++i)
      threads.emplace_back([=] {
        if (fail_first && i == 0) return reader(std::nullopt, "the source failed");
        const std::string path = folder + "/promised-" + std::to_string(i) + "." + types[i];
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its reader is told.
        std::ofstream(path) << i;
        reader(path, std::nullopt);
      });
  };
  return r;
}

TEST(DropPromise, ThreeReadersOnThreadsDeliverOneDrop) {
  constexpr const char* promised = "com.apple.pasteboard.promised-file-content-type";
  DropKit k;
  std::vector<std::thread> threads;
  // One promised item stands against two receivers with three files: the number of paths follows
  // the files delivered, not the items on the pasteboard.
  Dragging d{{file_item("file:///x/before.txt"), {{promised}, {{promised, "public.png"}}, {}}},
             {threaded_receiver({"png", "pdf"}, threads), threaded_receiver({"txt"}, threads)},
             1,
             {5, 5}};
  EXPECT_EQ(k.send("performDragOperation:", d), 1);
  // All three answers are in after the joins, so what follows does not depend on timing.
  for (auto& t : threads) t.join();
  EXPECT_TRUE(k.steps().empty());  // delivered on the main queue only
  // Three answers lead to one piece of main-queue work, and so to one drop.
  EXPECT_EQ(k.run_mains(), 1u);
  const auto steps = k.steps();
  ASSERT_EQ(steps.size(), 1u);
  auto paths = std::get<step::Dropped>(steps[0].kind).paths;
  ASSERT_EQ(paths.size(), 4u);
  EXPECT_EQ(paths[0], "/x/before.txt");
  // The threads answer in any order, so only the promised paths are sorted; the plain file must
  // already be first.
  std::sort(paths.begin() + 1, paths.end());
  for (int i = 1; i < 4; ++i) EXPECT_TRUE(fs::exists(paths[i])) << paths[i];
  EXPECT_EQ(fs::path(paths[1]).filename(), "promised-0.png");
  EXPECT_EQ(fs::path(paths[2]).filename(), "promised-0.txt");
  EXPECT_EQ(fs::path(paths[3]).filename(), "promised-1.pdf");
}

TEST(DropPromise, FailedReadersLeaveWhatSucceededOrAnExit) {
  constexpr const char* promised = "com.apple.pasteboard.promised-file-content-type";
  // The first file fails in both rounds. With png alone nothing is left; with png and txt the file
  // of index 1 remains.
  for (const bool all_fail : {false, true}) {
    DropKit k;
    std::vector<std::thread> threads;
    Dragging d{{{{promised}, {}, {}}},
               {threaded_receiver(all_fail ? std::vector<std::string>{"png"}
                                           : std::vector<std::string>{"png", "txt"},
                                  threads, true)},
               1,
               {}};
    // The drop is accepted even if each reader fails later, as the outcome is not known when the
    // kit needs its answer.
    EXPECT_EQ(k.send("performDragOperation:", d), 1);
    for (auto& t : threads) t.join();
    k.run_mains();
    const auto steps = k.steps();
    ASSERT_EQ(steps.size(), 1u);
    if (all_fail) {
      EXPECT_TRUE(std::holds_alternative<step::Exited>(steps[0].kind));
    } else {
      const auto& paths = std::get<step::Dropped>(steps[0].kind).paths;
      ASSERT_EQ(paths.size(), 1u);
      EXPECT_EQ(fs::path(paths[0]).filename(), "promised-1.txt");
    }
  }
  // No receivers: the promise part is dropped.
  DropKit k;
  // With no receiver there is nothing to wait for, so the refusal and the exit come at once,
  // without running the main queue.
  Dragging d{{{{promised}, {}, {}}}, {}, 1, {}};
  EXPECT_EQ(k.send("performDragOperation:", d), 0);
  EXPECT_EQ(k.steps(), (std::vector<Step>{{k.view.get(), step::Exited{}}}));
}

TEST(DropInstall, OneSubclassPerViewClass) {
  DropKit k;
  EXPECT_EQ(k.view->cls()->name(), "QuarlDrops_NSView");
  // A second install must not stack another subclass on the first, which would repeat the prefix
  // in the name.
  install(k.view);
  EXPECT_EQ(k.view->cls()->name(), "QuarlDrops_NSView");
  const Id other = appkit::make(appkit::class_named("NSView"));
  install(other);
  // Views of the same class share one generated class.
  EXPECT_EQ(other->cls(), k.view->cls());
  EXPECT_NE(appkit::as_string(appkit::send(other, "draggedTypes")).find("public.heic\n"),
            std::string::npos);
  // A view without steps and a null view both give an empty list.
  EXPECT_TRUE(take(other).empty());
  EXPECT_TRUE(take(Id{}).empty());
}

}  // namespace platform_drop_test
