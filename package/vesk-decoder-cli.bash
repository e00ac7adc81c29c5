# bash completion for vesk-decoder-cli                                 -*- shell-script -*-

_vesk_decoder_cli() {
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        --export | --record)
            _filedir
            return
            ;;
        --follow)
            _filedir kss
            return
            ;;
        --audio)
            _filedir '@(wav|ogg|oga|flac|mp3)'
            return
            ;;
        --baud)
            COMPREPLY=($(compgen -W '1200 9600' -- "$cur"))
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W 'csv tsv json lp' -- "$cur"))
            return
            ;;
        --beacon | --pass-gap | --kiss-tcp | --influx | --influx-db | --start)
            return
            ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--summary --frames --csv --tlm --beacon= --export=
            --format= --decimal-comma --merge-duplicates --pass-gap= --kiss-tcp= --follow=
            --record= --influx= --influx-db= --sids --sids-dry-run --sids-any-time
            --sids-all-frames --audio= --start= --baud= --help --version --' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi
    _filedir kss
} &&
    complete -F _vesk_decoder_cli vesk-decoder-cli

# ex: filetype=sh
