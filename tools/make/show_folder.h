#pragma once
// Where ulvo-make writes a show, FOLDER/data/, so that it appears whole or not at all: made in
// a temporary folder beside its place and renamed into place once every file is written.

#include <string>

class show_folder {
  public:
    show_folder() = default;
    ~show_folder() { abandon(); }
    show_folder(const show_folder &) = delete;
    show_folder &operator=(const show_folder &) = delete;

    // Whether FOLDER may take the show: it does not exist (and the folder it would be in
    // does), or it is an empty folder, or with `force` any folder, whose data/ is then
    // replaced. 0 with why not.
    int check(const std::string &folder, bool force, std::string *why);
    // Makes the temporary folder; the show's files go into data().
    int begin(std::string *why);
    const std::string &data() const { return data_; }
    // Puts the show in place; 0 with why not, and then nothing has changed.
    int commit(std::string *why);
    // Removes the temporary folder, if any.
    void abandon();

  private:
    std::string folder_;
    bool exists_ = false; // the temporary folder is made inside FOLDER and becomes its data/
    std::string temp_;    // the temporary folder, until it is put in place
    std::string data_;
};
