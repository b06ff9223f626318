# What scripts/fetch-sources reads out of apt: which Debian revision of a
# pinned upstream version to fetch (from apt-cache showsrc), the deb-src
# entries that match the machine's deb entries, and whether an unpacked
# source is the pinned one. Sourced by fetch-sources and by its test
# (tests/scripts/fetch_sources_test.sh); every function takes its files as
# arguments.

# upstream_of VERSION: the version without its epoch and Debian revision.
upstream_of() {
    set -- "${1#*:}"
    case $1 in
    *-*) printf '%s\n' "${1%-*}" ;;
    *) printf '%s\n' "$1" ;;
    esac
}

# The stanzas of source PACKAGE in apt-cache showsrc's output FILE, one line
# each: its version, and the sha256 and name of its upstream tarball
# (PACKAGE_UPSTREAM.orig.tar.*, its signature left out), "- -" when it lists
# none. showsrc also lists sources that build a binary package of that name.
source_stanzas() {
    awk -v package="$1" '
        function flush() {
            if (name == package && version != "") print version, (orig == "" ? "- -" : orig)
            name = version = orig = ""
            sums = 0
        }
        /^[ \t]*$/ { flush(); next }
        /^Package:/ { name = $2 }
        /^Version:/ {
            version = $2
            upstream = version
            sub(/^[^:]*:/, "", upstream)
            sub(/-[^-]*$/, "", upstream)
        }
        /^[^ \t]/ { sums = $1 == "Checksums-Sha256:"; next }
        sums && NF == 3 && index($3, package "_" upstream ".orig.tar.") == 1 && $3 !~ /\.asc$/ {
            orig = $1 " " $3
        }
        END { flush() }' "$2"
}

# pick_revision PACKAGE UPSTREAM SHA256 SHOWSRC_FILE: prints the highest
# Debian revision of PACKAGE's upstream version UPSTREAM whose upstream
# tarball has SHA256, and that tarball's name; fails with what to do when
# the archive has none.
pick_revision() {
    package=$1 upstream=$2 sha256=$3
    stanzas=$(source_stanzas "$package" "$4")
    best="" best_orig="" other_sha256="" versions=""
    while read -r version sha name; do
        [ -n "$version" ] || continue
        versions="$versions $version"
        [ "$(upstream_of "$version")" = "$upstream" ] || continue
        if [ "$sha" != "$sha256" ]; then
            other_sha256=$sha
            continue
        fi
        if [ -z "$best" ] || dpkg --compare-versions "$version" gt "$best"; then
            best=$version best_orig=$name
        fi
    done <<STANZAS
$stanzas
STANZAS
    if [ -n "$best" ]; then
        printf '%s %s\n' "$best" "$best_orig"
        return 0
    fi
    if [ -n "$other_sha256" ]; then
        echo "fetch-sources: the archive's $package $upstream has another upstream tarball (sha256 $other_sha256)" >&2
        echo "than the one pinned in scripts/fetch-sources: find out why before pinning that one." >&2
    else
        echo "fetch-sources: apt has no source of $package $upstream, in any Debian revision (it has:${versions:- none})." >&2
        echo "When Debian has moved on to another upstream version, pin that one in scripts/fetch-sources:" >&2
        echo "its upstream version and the sha256 of its .orig.tar.* (apt-cache showsrc $package lists both)," >&2
        echo "then build and run make test with it." >&2
    fi
    return 1
}

# unpacked_is MARKER PACKAGE UPSTREAM SHA256: whether the marker that
# fetch-sources left in an unpacked source names this pin. A new Debian
# revision of the same upstream tarball keeps it.
unpacked_is() {
    [ -f "$1" ] || return 1
    read -r m_package m_upstream m_sha256 _ <"$1" || return 1
    [ "$m_package $m_upstream $m_sha256" = "$2 $3 $4" ]
}

# The files apt reads its entries from, under the apt folder APT_DIR.
apt_source_files() {
    for f in "$1/sources.list" "$1"/sources.list.d/*.list "$1"/sources.list.d/*.sources; do
        [ -f "$f" ] && printf '%s\n' "$f"
    done
    return 0
}

# have_deb_src APT_DIR: whether any entry apt reads already names sources.
have_deb_src() {
    apt_source_files "$1" | while read -r f; do
        case $f in
        *.sources) grep -Eqi '^Types:.*[[:space:]]deb-src([[:space:]]|$)' "$f" ;;
        *) grep -Eq '^[[:space:]]*deb-src[[:space:]]' "$f" ;;
        esac && { echo yes; break; }
    done | grep -q yes
}

# deb_src_lines APT_DIR: a deb-src line for each deb line of the one-line
# files (sources.list, sources.list.d/*.list), with its options, archive,
# suite and components.
deb_src_lines() {
    apt_source_files "$1" | while read -r f; do
        case $f in *.list) sed -n 's/^[[:space:]]*deb\([[:space:]]\)/deb-src\1/p' "$f" ;; esac
    done
}

# deb_src_stanzas APT_DIR: for each enabled deb822 stanza of
# sources.list.d/*.sources whose types hold deb, the same stanza as deb-src.
deb_src_stanzas() {
    apt_source_files "$1" | while read -r f; do
        case $f in *.sources) ;; *) continue ;; esac
        awk '
            function flush() {
                if (deb && !disabled) printf "%s\n", stanza
                stanza = ""
                deb = disabled = 0
            }
            /^[ \t]*$/ { flush(); next }
            tolower($1) == "types:" {
                for (i = 2; i <= NF; ++i) if ($i == "deb") deb = 1
                $0 = "Types: deb-src"
            }
            tolower($1) == "enabled:" && tolower($2) == "no" { disabled = 1 }
            { stanza = stanza $0 "\n" }
            END { flush() }' "$f"
    done
}
